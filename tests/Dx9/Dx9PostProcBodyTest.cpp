// The material bodies of the post-processing passes carry shader containers that this back end
// accepts.
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/PostProc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Dx9PostProcBodies, ShaderContainersAreAccepted) {
    for (uint32_t b = 0; b < PostProcBodyCount; ++b) {
        uint32_t size;
        const auto* body = static_cast<const uint8_t*>(PostProcTestBody(static_cast<PostProcBody>(b), &size));
        const uint8_t* container = nullptr;
        // Chunks start after an 8-byte header, each with a four-byte tag, a four-byte payload size
        // and the payload; a size of 20 moves on by 28.
        for (uint32_t at = 8; at + 8 <= size;) {
            uint32_t chunkSize;
            std::memcpy(&chunkSize, body + at + 4, 4);
            if (std::memcmp(body + at, "DX9S", 4) == 0) container = body + at;
            at += 8 + chunkSize;
        }
        // Stops the test here, because the validator reads through this pointer, which addresses
        // the chunk's tag.
        ASSERT_NE(container, nullptr) << b;
        EXPECT_TRUE(Dx9ValidateContainer(container)) << b;
    }
}

} // namespace
