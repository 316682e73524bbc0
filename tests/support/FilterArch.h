// The architecture a system-call filter (seccomp) checks first: this
// program's own.
#pragma once

#include <linux/audit.h>

namespace testsupport
{
#if defined(__x86_64__)
constexpr unsigned int filterArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned int filterArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr unsigned int filterArch = AUDIT_ARCH_AARCH64;
#endif
} // namespace testsupport
