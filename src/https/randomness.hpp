// Seeding OpenSSL's random generator, and saying why it cannot be seeded.
//
// OpenSSL seeds from getrandom (Linux 3.17 on). Without it, as on
// Enterprise Linux 7's 3.10, it reads /dev/urandom once /dev/random has
// been readable, the sign on those kernels that the pool behind both is
// seeded; but only when the kernel reports a version before 4.8, which it
// takes to have getrandom. A 3.10 kernel that reports a newer version (some
// containers and hybrid kernels do) would leave OpenSSL with no seed at
// all, and every handshake would fail with OpenSSL's bare "insufficient
// randomness". There a seed source of ours takes OpenSSL's place and does
// what OpenSSL does on an old kernel: it waits for /dev/random to be
// readable, within a bound, then reads /dev/urandom; it never gives out a
// byte before that.
#pragma once

#include "support/error.hpp"

namespace https {

// Once, before OpenSSL draws its first random byte (OpenSSL initialised):
// puts our seed source in place where OpenSSL would find none, seeds the
// generator, and says what keeps it from being seeded when it cannot be.
support::Error SeedRandomness();

}  // namespace https
