// Marks what liblwizard.so exports of the project-file engine; everything
// else is hidden. The engine has its own macro because it does not include
// the wizard above it.
#pragma once
#define SPI_API __attribute__((visibility("default")))
