// In-process costs of one run, apart from starting the process: the screens,
// making the platform client, and the two platform calls over HTTPS.
//
// The calls are measured only when TAVRELL_BENCH_BASE_URL and
// TAVRELL_BENCH_KEY_FILE name a running platform stand-in and its key (the
// bench script sets them); each iteration uses a new client, so it pays one
// TLS handshake, as one run of the program does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "flags/flags.hpp"
#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/space.hpp"
#include "tavrell/apiclient/api.hpp"

namespace {

void runScreen(benchmark::State& state, const std::vector<std::string>& args) {
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  flags::RunOptions options{support::Writer(devNull), support::Writer(devNull)};
  for (auto _ : state) {
    app::RunState run;
    flags::Outcome outcome = flags::Run(app::App(run), args, options);
    benchmark::DoNotOptimize(outcome);
  }
  close(devNull);
}

void BM_VersionScreen(benchmark::State& state) { runScreen(state, {"tavrell-cpanel-plugin", "--version"}); }
BENCHMARK(BM_VersionScreen);

void BM_HelpScreen(benchmark::State& state) { runScreen(state, {"tavrell-cpanel-plugin", "--help"}); }
BENCHMARK(BM_HelpScreen);

void BM_NewClient(benchmark::State& state) {
  secret::String key("bench-key");
  for (auto _ : state) {
    std::unique_ptr<apiclient::Client> client =
        apiclient::NewClient(key, {apiclient::WithBaseUrl("https://127.0.0.1:1/api/v1/")});
    benchmark::DoNotOptimize(client.get());
  }
}
BENCHMARK(BM_NewClient);

std::string envOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Challenge and delivery against the stand-in, with a new client each time.
void BM_ChallengeAndDelivery(benchmark::State& state) {
  std::string base = envOr("TAVRELL_BENCH_BASE_URL");
  std::ifstream keyFile(envOr("TAVRELL_BENCH_KEY_FILE"));
  std::stringstream keyText;
  keyText << keyFile.rdbuf();
  if (base.empty() || !keyFile) {
    state.SkipWithError("TAVRELL_BENCH_BASE_URL and TAVRELL_BENCH_KEY_FILE are not set");
    return;
  }
  secret::String key(std::string(support::TrimSpace(keyText.str())));
  support::Context ctx = support::Context::Background();
  apiclient::ApiKeyAcquisitionClaimsRequest request;
  request.Address = "https://server1.example.test:2087";
  request.Product = "cpanel";
  for (auto _ : state) {
    std::unique_ptr<apiclient::Client> client = apiclient::NewClient(key, {apiclient::WithBaseUrl(base)});
    support::Result<apiclient::ApiKeyAcquisitionClaims> claims = client->RequestApiKeyAcquisitionClaims(ctx, request, "");
    if (!claims.ok()) {
      state.SkipWithError("the challenge failed");
      return;
    }
    support::Error err = client->SendApiKey(ctx, claims.value(), secret::String("root:BENCHTOKEN"), "Tavrell");
    if (!err.ok()) {
      state.SkipWithError("the delivery failed");
      return;
    }
  }
}
BENCHMARK(BM_ChallengeAndDelivery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
