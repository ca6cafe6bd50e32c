// Baking every typeface at every interface size: what the window pays once at start
// and again whenever the display's pixels per point change.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/shell/fonts.h"

namespace {

void BM_InstallFonts(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  const float ppp = static_cast<float>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::shell::install_fonts(ImGui::GetIO(), ppp).body());
  int w = 0;
  int h = 0;
  unsigned char* pixels = nullptr;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  state.counters["atlas_w"] = w;
  state.counters["atlas_h"] = h;
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_InstallFonts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
