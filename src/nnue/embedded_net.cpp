// The default net's file, included byte for byte by the assembler at build time.
#include "nnue/embedded_net.h"

// The build passes the file's path; the assembler reads it, so no generated source and no tool
// beyond the compiler is needed. The bytes sit in read-only data, aligned for the net's columns.
#ifndef QUARN_EMBEDDED_NET
#error "QUARN_EMBEDDED_NET must name the net file to build in"
#endif

__asm__(".section .rodata\n"
        ".balign 64\n"
        ".globl quarn_embedded_net_begin\n"
        "quarn_embedded_net_begin:\n"
        ".incbin \"" QUARN_EMBEDDED_NET "\"\n"
        ".globl quarn_embedded_net_end\n"
        "quarn_embedded_net_end:\n"
        ".byte 0\n"
        ".previous\n");

extern "C" const uint8_t quarn_embedded_net_begin[];
extern "C" const uint8_t quarn_embedded_net_end[];

namespace nnue {

const uint8_t* EmbeddedNetData() { return quarn_embedded_net_begin; }
size_t EmbeddedNetSize() { return static_cast<size_t>(quarn_embedded_net_end - quarn_embedded_net_begin); }

}  // namespace nnue
