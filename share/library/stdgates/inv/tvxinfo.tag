cell inv
