cell nand2
