cell hdr2
