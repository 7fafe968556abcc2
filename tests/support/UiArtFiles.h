// Tests: the files of a uiart description (tools/uiart/UiArtBuild.h) built as the uiart tool
// builds them and written into the default archive (the UI harness's scratch archive).
// Test threads only.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "tools/uiart/UiArtBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The description's files, each written; a malformed description or a file that cannot be
// encoded or written is a test failure (the files before it stay written).
inline std::vector<UiArtFile> UiArtWriteFiles(const std::string& description) {
    std::vector<UiArtFile> files;
    uint32_t line = 0;
    std::string error;
    if (!UiArtParse(description, &files, &line, &error)) {
        ADD_FAILURE() << "uiart description, line " << line << ": " << error;
        return {};
    }
    for (const UiArtFile& f : files) {
        std::vector<uint8_t> bytes;
        if (!UiArtEncode(f, &bytes, &error)) {
            ADD_FAILURE() << f.id << ": " << error;
            continue;
        }
        int err = -1;
        HFile h = FileOpenArchiveFile(HArchive::None, f.id, 0, kFileAccessWrite, &err);
        if (h == HFile::None) {
            ADD_FAILURE() << f.id << ": not written (" << err << ")";
            continue;
        }
        EXPECT_EQ(FileWriteAll(h, bytes.data(), uint32_t(bytes.size())), 1) << f.id;
        HandleClose(h);
    }
    return files;
}
