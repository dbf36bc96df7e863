// Marks what liblwizard.so exports; everything else is hidden.
#pragma once
#define LWZ_API __attribute__((visibility("default")))
