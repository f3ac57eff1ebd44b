// Saving and restoring the plug-in's state as one block of bytes.
#include "Plugin.h"

namespace kyx {

std::pair<const uint8_t*, size_t> Plugin::getChunk() {
    chunkBuffer.clear();
    return {chunkBuffer.data(), chunkBuffer.size()};
}

bool Plugin::setChunk(const uint8_t*, size_t) { return false; }

}  // namespace kyx
