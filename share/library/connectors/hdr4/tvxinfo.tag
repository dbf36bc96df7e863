cell hdr4
