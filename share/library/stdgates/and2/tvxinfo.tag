cell and2
