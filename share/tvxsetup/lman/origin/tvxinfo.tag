origin cell
