#pragma once
// Rijndael's mode 0 with the processor's AES instructions, for the page
// cipher's hot paths. Enciphering in mode 0 chains every block to the one
// before it, so one buffer cannot go faster than one block transform after
// another; independent buffers (pages, each chained from the initial vector)
// are therefore enciphered side by side, one block of each per step.
// Deciphering has no such chain through the transform: several blocks of
// one buffer go through it at once.
//
// Round keys are nettle's schedules as they lie in memory (rounds + 1 keys
// of 16 bytes; the deciphering one inverted), which is the layout the
// instructions take.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vrd {

// Whether the processor has the AES instructions (checked once).
bool HasAesInstructions();

// Mode 0 over blocks whole 16-byte blocks of each buffer in place, every
// buffer with its own 16-byte chaining register (read and updated). Needs
// HasAesInstructions(); rounds is 10, 12 or 14; at most kMaxAesLanes
// buffers.
constexpr size_t kMaxAesLanes = 8;
void AesEncryptChainedLanes(const uint8_t* roundKeys, int rounds, std::span<uint8_t* const> buffers,
                            std::span<uint8_t* const> feedbacks, size_t blocks);
void AesDecryptChained(const uint8_t* roundKeys, int rounds, uint8_t* buffer, uint8_t* feedback, size_t blocks);

}  // namespace vrd
