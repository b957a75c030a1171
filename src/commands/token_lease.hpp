// The life of the WHM API token "Tavrell" that a run makes: created, held
// while it is handed over, taken back when the hand-over does not succeed,
// and what became of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cpanel/cli/cli.hpp"
#include "logging/debug_line.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/interrupt_window.hpp"
#include "support/writer.hpp"

namespace commands {

// What became of the token a lease made.
enum class TokenState {
  kNone,       // none was made, or WHM lists none after a creation cut short
  kHeld,       // made, and its hand-over has not succeeded (yet)
  kDelivered,  // made and handed over: it stays
  kRevoked,    // made, taken back, and WHM lists it no more
  kLeft,       // it may still be there: the revocation failed, WHM still
               // lists it, or the token of that name is no longer this one
};

// A lease over the token kTokenName. From its opening until it is closed,
// an interrupt (any signal support::InterruptWindow holds) does not leave a
// live token behind: the step under way finishes, or for the hand-over
// stops (context() ends), the owner takes the token back with settle(), and
// close() gives the signal for the owner to carry back to the entry. The
// lease never ends the process: its destructor only puts the dispositions
// back.
//
// The creation is not cut short by an interrupt: only its outcome says
// whether there is a token to take back; but once whmapi1 has ended, nothing
// it left running is waited for. After an interrupt or the run's deadline,
// taking back gets 5 seconds, also when it is already under way (counted
// from the signal).
//
// Taking back revokes only the token this lease made: when WHM gave the
// creation time, the token of that name is looked up first, and one made
// at another time (another run's) is left alone, with a line on `errWriter`
// that says so. After the revocation one more look at WHM's list says what
// became of it. Each run of whmapi1 is traced to `debug`.
class TokenLease {
 public:
  TokenLease(const support::Context& ctx, support::Writer errWriter, logging::DebugLine debug);
  TokenLease(const TokenLease&) = delete;
  TokenLease& operator=(const TokenLease&) = delete;

  // Creates the token with one right per scope entry. A failure makes none,
  // unless the run's deadline cut the creation short: then nobody knows, and
  // settle() looks.
  support::Result<cli::ApiToken> create(const std::vector<std::string>& scope);
  // For the hand-over: ends with the run's context or at the first signal.
  const support::Context& context() const { return window_.context(); }
  // The first signal that arrived while the lease was open, or 0.
  int signal() const { return window_.signal(); }
  // The hand-over succeeded: the token stays.
  void delivered();
  // Takes back a token that was made and not handed over, or that may exist
  // after a creation cut short; nothing otherwise. The error, when the
  // token may still be there, says why (the revocation's own, or that WHM
  // still lists it).
  support::Error settle();
  TokenState state() const { return state_; }
  // Puts the dispositions back; gives the signal that arrived, or 0.
  int close() { return window_.close(); }

 private:
  // The bound for taking back: the run's own, or 5 seconds once an
  // interrupt came or the run's deadline passed.
  const support::Context& bound();
  // Whether WHM lists a token of this name made by this lease; nothing when
  // the list cannot be had.
  std::optional<bool> listed(const support::Context& ctx) const;
  support::Error takeBack();

  const support::Context& ctx_;
  support::Writer errWriter_;
  logging::DebugLine debug_;
  support::InterruptWindow window_;
  std::optional<support::Context> afterDeadline_;
  TokenState state_ = TokenState::kNone;
  bool mayExist_ = false;               // a creation cut short
  std::optional<int64_t> createTime_;  // as WHM gave it at the creation
};

}  // namespace commands
