// The entries the fuzz targets drive, shared with the regression test that
// replays every kept input. Header only: not part of the engine.
#pragma once

#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace spifuzz {

// A scratch file of this process holding the input.
inline std::string WriteInput(const std::uint8_t* data, std::size_t size, const char* what) {
    std::string path =
        port::GetSystemTempDirectory() + "/spi-fuzz-" + what + "-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// The project-file reader: the first byte picks the level, the rest is the
// file. What was read is written back and read again.
inline void ReadProject(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    const SpiLevel level = static_cast<SpiLevel>(data[0] % SPI_LEVELS);
    std::string path = WriteInput(data + 1, size - 1, "cpm");
    // Notices would append to the log for every input.
    SpiGetState().notices = false;
    CSpiProject project;
    {
        CSpiFile file;
        if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
            return;
        try {
            (void)project.m_programs->ReadPrograms(&project, &file, level); // errors are fine
        } catch (CFileException* e) {
            e->Delete();
        }
    }
    // Walk the model through the cursor interface as callers do.
    CString name, value;
    for (CSpiProgram* p : project.m_programs->m_list) {
        project.m_pCurProgram = p;
        project.RewindDirectives();
        while (project.GetNextDirectiveName(name) == 0) {
            project.RewindValues();
            while (project.GetNextValue(value) == 0) {
            }
        }
    }
    CString out;
    project.m_programs->WriteLevel(out, SPI_PROJECT);
    project.m_programs->WriteLevel(out, SPI_USER);
    std::string again = WriteInput(reinterpret_cast<const std::uint8_t*>(out.GetString()),
                                   static_cast<std::size_t>(out.GetLength()), "cpm2");
    CSpiProject reread;
    CSpiFile file;
    if (file.Open(again.c_str(), CFile::modeRead | CFile::shareDenyNone)) {
        try {
            (void)reread.m_programs->ReadPrograms(&reread, &file, SPI_PROJECT);
        } catch (CFileException* e) {
            e->Delete();
        }
    }
    SpiGetState().notices = true;
}

// Environment expansion of one value.
inline void Expand(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    char* result = nullptr;
    char* error = nullptr;
    (void)SpiExpandEnv(text.c_str(), &result, &error);
}

// The library-mapping reader, through the engine's initialisation and
// look-ups.
inline void ReadLibraryMap(const std::uint8_t* data, std::size_t size) {
    std::string path = WriteInput(data, size, "lib");
    CString messages;
    if (SpiInitLibraryAccess(path.c_str(), messages) != 0)
        return;
    qlaIterator it = nullptr;
    if (qlaIterateLibs(SpiGetLibraryHandle(), &it) != 0)
        return;
    const char* lib = nullptr;
    CString dir;
    while (qlaNextLib(it, &lib) == 0 && lib)
        (void)SpiGetLibraryPath(path.c_str(), lib, "cell", "view", 0, dir);
    qlaIterateEnd(it);
}

} // namespace spifuzz
