// Keeping secrets out of core dumps on Linux: an extension of the platform layer.
#pragma once

namespace orv {
// A process that holds a secret in the clear (the password of an encrypted PDF) leaves no
// core dump from then on, whatever core limit it was started with: its freed memory may
// keep the secret long after it was let go. The core limit is lowered to zero (the
// programs it starts inherit it); the process stays dumpable, since other processes of
// the user open its named objects through /proc, which a process that is not dumpable
// closes to them.
void KeepSecretsOutOfCores();
}  // namespace orv
