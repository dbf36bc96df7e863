// Marks what liblwizard.so exports of the library utilities; everything else
// is hidden. The utilities have their own macro because they do not include
// the wizard above them.
#pragma once
#define UTIL_API __attribute__((visibility("default")))
