// Marks what libport.so exports; everything else is hidden.
#pragma once
#define PORT_API __attribute__((visibility("default")))
