// The entries the fuzz targets drive, shared with the regression test that
// replays every kept input (and their reading and model dump with the feed
// test). Header only: not part of the engine.
#pragma once

#include "lwizard/spi/spimodel.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Reads `path` at `level` into `project`; what the reading ended with.
inline std::string ReadInto(CSpiProject& project, const std::string& path, SpiLevel level) {
    CSpiFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
        return "unopened";
    SpiSetLastMsg("");
    std::string end;
    try {
        end = std::to_string(project.m_programs->ReadPrograms(&project, &file, level));
    } catch (CFileException* e) {
        end = "thrown " + std::to_string(e->m_cause);
        e->Delete();
    }
    CString msg;
    CSpiProject::GetLastErrorMsg(msg);
    return end + " at line " + std::to_string(file.m_nLineNo) + ": " + msg.str();
}

// Every program, directive, value and control keyword of the model.
inline std::string Dump(const CSpiProject& project) {
    std::string out;
    for (const CSpiProgram* p : project.m_programs->m_list)
        for (const CSpiDirective* d : p->m_directives.m_list) {
            out += p->m_strName.str() + " " + d->m_strName.str() + " " +
                   std::to_string(d->m_nLevel) + (d->m_bDoubleQuoted ? " dq" : "");
            for (int level = 0; level < SPI_LEVELS; ++level)
                for (const CSpiValueList* list : {&d->Values(level), &d->Controls(level)}) {
                    out += " |";
                    for (std::size_t i = 0; i < list->m_list.size(); ++i)
                        out += " [" + list->m_list[i].str() + "]";
                }
            out += "\n";
        }
    return out;
}

// The project-file reader: the first byte picks the level (and, by its bit
// 2, a second reading line by line instead of a chunk of lines at a time,
// which must come out the same; by its bit 3, bytes classified 16 at a time
// where the processor could take 32), the rest is the file. What was read
// is written back and read again.
inline void ReadProject(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    const SpiLevel level = static_cast<SpiLevel>(data[0] % SPI_LEVELS);
    std::string path = WriteInput(data + 1, size - 1, "cpm");
    // Notices would append to the log for every input.
    SpiGetState().notices = false;
    CSpiProject project;
    const bool wide = spi_detail::SetWideCompares(!(data[0] & 8));
    const std::string end = ReadInto(project, path, level); // errors are fine
    spi_detail::SetWideCompares(wide);
    if (end == "unopened")
        return;
    if (data[0] & 4) {
        const bool onePass = spi_detail::SetOnePassReading(false);
        CSpiProject lineByLine;
        const std::string lineEnd = ReadInto(lineByLine, path, level);
        spi_detail::SetOnePassReading(onePass);
        if (lineEnd != end || Dump(lineByLine) != Dump(project)) {
            std::fprintf(stderr, "line by line: %s\none pass: %s\n", lineEnd.c_str(), end.c_str());
            std::abort();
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
            // Crashes count, results do not.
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
    (void)SpiExpandEnv(text.c_str(), &result, &error); // crashes count, results do not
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
        (void)SpiGetLibraryPath(path.c_str(), lib, "cell", "view", 0,
                                dir); // crashes count, results do not
    qlaIterateEnd(it);
}

} // namespace spifuzz
