library stdgates
