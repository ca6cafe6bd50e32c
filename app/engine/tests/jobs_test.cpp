/*
 * Tests the engine's job machinery. Workers are launched on named threads and counted while they
 * run. accept_result installs a result only when its kind, slot and generation match what the
 * document awaits. install_tile changes the main tile alone. update_plate_workers starts,
 * supersedes or cancels one plate job per slot, keyed by plate_key. When a worker cannot start or
 * runs out of memory, the spawn functions still send a failure message. HeldJobs stands in for the
 * launcher and keeps job bodies unrun, so a test decides whether and where one runs. The JobsGpu
 * fixture supplies the GPU that installing needs for texture uploads.
 */
#include "app/engine/jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu/log.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "app/tests/refused_new.h"
#include "core/build_tile.h"

namespace quorvane::engine {
namespace {

using namespace std::chrono_literals;
using doc::Doc;
using quorvane_core::params::State;
using JobsGpu = gpu::GpuFixture;

// Captures what the engine logs while it lives.
class LogCapture {
 public:
  // Adds a 32-line ring sink to the engine's logger. The destructor removes the last sink, so
  // captures must nest and nothing else may add a sink to that logger while one lives.
  LogCapture() : log_(gpu::engine_log()), ring_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32)) {
    log_->sinks().push_back(ring_);
  }
  ~LogCapture() { log_->sinks().pop_back(); }
  std::vector<std::string> lines() { return ring_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ring_;
};

// A launcher that keeps the jobs it is given instead of running them.
struct HeldJobs {
  std::vector<std::string> names;
  std::vector<std::function<void()>> bodies;
  bool refuse = false;
  // The launcher is given a thread name and a body, and returns whether it started. Setting refuse
  // makes every launch fail; otherwise the body is stored, to be run later on the test's own
  // thread.
  Launcher launcher() {
    return [this](const std::string& name, std::function<void()> body) {
      if (refuse) return false;
      names.push_back(name);
      bodies.push_back(std::move(body));
      return true;
    };
  }
};

PatParams lines_pattern(std::uint32_t side = 16) {
  PatParams p;
  p.mode = "ln";
  p.w = side;
  p.h = side;
  return p;
}

// A 2 x 2 tile whose four values start with first, so tests can tell tiles apart by data[0]. Its
// status string is the one checked after install.
Tile small_tile(float first) { return Tile{{first, 0.25f, 0.5f, 0.75f}, "2 ● / 1 ○", 2, 2, 1.0f, 1.0f}; }

// A result message for document 1 with key "k1" and a one-value field. Flow messages get mode "fl"
// and all others "ln"; the slot matters only to plate results.
EngineMsg message(JobKind kind, std::uint64_t gen, std::size_t slot = 0) {
  EngineMsg m;
  m.kind = kind;
  m.slot = slot;
  m.mode = kind == JobKind::Flow ? "fl" : "ln";
  m.key = "k1";
  m.tile = small_tile(0.125f);
  m.doc = 1;
  m.gen = gen;
  m.field = std::make_shared<const Field>(Field{{0.5f}, "", 1, 1, 1.0f});
  return m;
}

TEST(ThreadNames, TheSystemGetsTheFirstFifteenBytes) {
  // The system keeps 15 bytes of a thread name: the 16-byte "quorvane-pattern" loses its last
  // letter, while shorter names pass unchanged.
  EXPECT_EQ(os_thread_name("quorvane-pattern"), "quorvane-patter");
  EXPECT_EQ(os_thread_name("quorvane-plate"), "quorvane-plate");
  EXPECT_EQ(os_thread_name(""), "");

  std::promise<std::string> seen;
  ASSERT_TRUE(launch_thread("quorvane-pattern", [&seen] {
    char name[32] = {};
    // The name is read from inside the launched thread, so it is the name the system actually
    // holds.
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value(name);
  }));
  auto f = seen.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "quorvane-patter");
}

TEST(ThreadNames, AWorkerCountsAsRunningUntilItsBodyReturns) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::size_t before = running_workers();
  ASSERT_TRUE(launch_thread("quorvane-test", [released] { released.wait(); }));
  // Counted from the launch on, before the thread has even started. (Workers of earlier
  // tests of this program may still be ending, so counts are bounds.)
  EXPECT_GE(running_workers(), 1u);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The count drops only after the body has returned, on the worker's side, so the test polls for
  // up to 10 s instead of checking once.
  while (running_workers() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(running_workers(), before);
}

// A thread whose start finds no memory (the count of workers, the thread's own state) is
// not started: the launch says so, the work never runs, and nothing counts as running.
TEST(ThreadNames, AThreadWhoseStartFindsNoMemoryIsNotStarted) {
  // This thread's name is handed to RefusedNew so that the refusal targets allocations made while
  // launching from here.
  char self[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), self, sizeof self), 0);
  const std::size_t before = running_workers();
  // Both skip values must end the same way: exactly one refused allocation, no start, no run and
  // no growth in the running count.
  for (const int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    std::atomic<bool> ran{false};
    bool started = true;
    int refused = 0;
    {
      const test::RefusedNew seam(0, self, 1, skip);
      started = launch_thread("quorvane-test", [&ran] { ran = true; });
      refused = seam.refused();
    }
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(started);
    // This gives a thread that started by mistake time to set ran before the check.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran);
    EXPECT_LE(running_workers(), before);
  }
}

// A document waiting for generation 5 of every kind: its pattern job, its flow job and
// a plate job in slot 2.
Doc waiting_doc() {
  // The pattern job's generation is its last field, 5. needs_render starts false so that only an
  // accepted result can set it.
  Doc d(State{}, "test");
  d.job = doc::PatternJob{"computing", std::make_shared<std::atomic<bool>>(false),
                          std::make_shared<std::atomic<std::uint32_t>>(0), 5};
  d.flow_job_key = "k1";
  d.flow_job_gen = 5;
  d.slots[2].pending = "k1";
  d.slots[2].gen = 5;
  d.needs_render = false;
  return d;
}

// Pattern and Retile results answer d.job, Flow answers flow_job_key, and Plate answers the
// pending key of its own slot.
TEST_F(JobsGpu, AcceptsOnlyTheAwaitedGenerationOfEachKind) {
  for (const JobKind kind : {JobKind::Pattern, JobKind::Retile, JobKind::Flow, JobKind::Plate}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Doc d = waiting_doc();
    const std::size_t slot = kind == JobKind::Plate ? 2 : 0;
    // Both an older and a newer generation are refused: only an exact match is accepted, and a
    // refusal changes nothing.
    EXPECT_FALSE(accept_result(gpu(), d, message(kind, 4, slot)));
    EXPECT_FALSE(accept_result(gpu(), d, message(kind, 6, slot)));
    EXPECT_FALSE(d.needs_render);
    EXPECT_TRUE(d.job && d.flow_job_key && d.slots[2].pending) << "a rejected message changed the document";
    EXPECT_FALSE(d.main_tile || d.slots[2].tex);

    const EngineMsg m = message(kind, 5, slot);
    ASSERT_TRUE(accept_result(gpu(), d, m));
    EXPECT_TRUE(d.needs_render);
    if (kind == JobKind::Plate) {
      EXPECT_TRUE(d.job && d.flow_job_key) << "other jobs are still awaited";
      EXPECT_FALSE(d.slots[2].pending);
      // The slot's texture is uploaded from the 2 x 2 tile as R16Float, so it is 2 wide.
      ASSERT_TRUE(d.slots[2].tex && d.slots[2].tile);
      EXPECT_EQ(*d.slots[2].tile, *m.tile);
      EXPECT_EQ(d.slots[2].key, "k1");
      EXPECT_EQ(d.slots[2].tex->w, 2u);
      EXPECT_EQ(d.slots[2].tex->format, gpu::TextureFormat::R16Float);
      EXPECT_FALSE(d.main_tile);
    } else {
      // A pattern or retile result ends d.job but leaves the flow job awaited; a flow result does
      // the reverse and also records its key as flow_tile_key.
      const bool flow = kind == JobKind::Flow;
      EXPECT_EQ(d.job.has_value(), flow);
      EXPECT_EQ(d.flow_job_key.has_value(), !flow);
      ASSERT_TRUE(d.main_tile);
      EXPECT_EQ(d.main_tile->mode, flow ? "fl" : "ln");
      EXPECT_EQ(d.main_tile->status, "2 ● / 1 ○");
      EXPECT_EQ(*d.main_tile->tile, *m.tile);
      EXPECT_EQ(d.main_tile->field, m.field);
      EXPECT_EQ(d.main_tile->is_flow, flow);
      EXPECT_EQ(d.main_tile->tex.format, gpu::TextureFormat::R16Float);
      EXPECT_EQ(d.flow_tile_key, flow ? std::optional<std::string>("k1") : std::nullopt);
    }
    // the same message again finds nothing awaiting it
    EXPECT_FALSE(accept_result(gpu(), d, message(kind, 5, slot)));
  }
  Doc d = waiting_doc();
  // Slot 7 awaits nothing, so a plate result for it is refused.
  EXPECT_FALSE(accept_result(gpu(), d, message(JobKind::Plate, 5, 7)));
}

TEST_F(JobsGpu, ErrorsKeepTheOldTileAndOnlyPatternErrorsAreLogged) {
  Doc d = waiting_doc();
  // The arguments are the GPU, document, field, tile, is_flow flag and mode.
  install_tile(gpu(), d, nullptr, small_tile(0.0f), false, "bn");
  const auto old_tile = d.main_tile->tile;
  d.slots[2].tile = old_tile;

  LogCapture log;
  // A failed plate job stops being awaited, keeps its slot's old tile and is not logged.
  EngineMsg plate = message(JobKind::Plate, 5, 2);
  plate.tile.reset();
  plate.err = "annulé";
  EXPECT_FALSE(accept_result(gpu(), d, plate));
  EXPECT_FALSE(d.slots[2].pending) << "the failed job is no longer awaited";
  EXPECT_EQ(d.slots[2].tile, old_tile);
  EXPECT_TRUE(log.lines().empty());

  // A failed pattern job also ends d.job and keeps the old tile. It requests no render and writes
  // one warning to the engine log.
  EngineMsg pattern = message(JobKind::Pattern, 5);
  pattern.tile.reset();
  pattern.mode.clear();
  pattern.err = "annulé";
  EXPECT_FALSE(accept_result(gpu(), d, pattern));
  EXPECT_FALSE(d.job);
  EXPECT_EQ(d.main_tile->tile, old_tile);
  EXPECT_FALSE(d.needs_render);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[quorvane::engine] [warning] motif : annulé"), std::string::npos) << lines[0];
}

TEST_F(JobsGpu, InstallTileReplacesTheMainTileAndNothingElse) {
  Doc d = waiting_doc();
  d.flow_tile_key = "old";
  const auto field = std::make_shared<const Field>(Field{{0.5f}, "", 1, 1, 1.0f});
  // Installing sets no render and leaves flow_tile_key and every awaited job as they were.
  install_tile(gpu(), d, field, small_tile(0.3f), true, "fl");
  ASSERT_TRUE(d.main_tile);
  EXPECT_EQ(d.main_tile->mode, "fl");
  EXPECT_TRUE(d.main_tile->is_flow);
  EXPECT_EQ(d.main_tile->field, field);
  EXPECT_EQ(d.main_tile->tile->data[0], 0.3f);
  EXPECT_FALSE(d.needs_render);
  EXPECT_EQ(d.flow_tile_key, "old");
  EXPECT_TRUE(d.job && d.flow_job_key && d.slots[2].pending);
}

TEST(UpdatePlateWorkers, SlotsFollowTheInkPlatesAndZones) {
  HeldJobs held;
  // No GPU is needed, because the held launcher never runs the jobs.
  auto [engine, results] = make_engine(nullptr);
  engine.launch = held.launcher();
  State s;
  s.img.mode = "k";
  // Every plate slot has a pattern, but the zone pattern has side 24, so the key for slot 4
  // differs from the plates'.
  for (auto& p : s.img.platePat) p = lines_pattern();
  s.img.zonePat = lines_pattern(24);
  s.img.zoneMode = "off";
  Doc d(s, "test");
  update_plate_workers(engine, d, 4096);

  // one ink plate: only slot 0, and no zone
  ASSERT_EQ(held.names, std::vector<std::string>{"quorvane-plate"});
  // A plate's key is made from its pattern, the document's seed and the cell size at width 4096.
  const float cell = doc::view_unit_scales(d, 4096).cell;
  EXPECT_EQ(d.slots[0].pending, plate_key(lines_pattern(), d.state.pat.seed, cell));
  // The engine numbers jobs in the order they start: this first job gets 2, and the four that
  // start next get 3 to 6, the zone slot last.
  EXPECT_EQ(d.slots[0].gen, 2u);
  for (std::size_t k = 1; k < doc::slot_count; ++k) EXPECT_FALSE(d.slots[k].pending) << k;

  // an unchanged document starts nothing
  update_plate_workers(engine, d, 4096);
  EXPECT_EQ(held.names.size(), 1u);

  // four plates and zones on: the other four slots start
  d.state.img.mode = "cmyk";
  d.state.img.zoneMode = "bands";
  update_plate_workers(engine, d, 4096);
  EXPECT_EQ(held.names.size(), 5u);
  EXPECT_EQ(d.slots[4].pending, plate_key(lines_pattern(24), d.state.pat.seed, cell));
  EXPECT_EQ(d.slots[4].gen, 6u);

  // generators without a slot tile, and a pattern removed: the slots clear and their
  // jobs are cancelled
  const auto cancel_1 = d.slots[1].cancel;
  const auto cancel_3 = d.slots[3].cancel;
  // A "cu" generator has no slot tile, and a reset pattern leaves the plate with none. Both slots
  // clear, their jobs' cancel flags are set, and a render is requested.
  d.state.img.platePat[1]->mode = "cu";
  d.state.img.platePat[3].reset();
  d.needs_render = false;
  update_plate_workers(engine, d, 4096);
  EXPECT_EQ(held.names.size(), 5u);
  EXPECT_FALSE(d.slots[1].pending || d.slots[3].pending);
  EXPECT_TRUE(cancel_1->load() && cancel_3->load());
  EXPECT_TRUE(d.needs_render);
}

// A one-ink document whose plate has a line pattern of its own.
Doc one_plate_doc() {
  State s;
  s.img.platePat[0] = lines_pattern();
  return Doc(s, "test");
}

// Each change gives the slot a new key and a higher generation. It cancels the job in flight and
// starts a fresh one with its own unset cancel flag.
TEST(UpdatePlateWorkers, ANewKeySupersedesTheJobInFlight) {
  HeldJobs held;
  auto [engine, results] = make_engine(nullptr);
  engine.launch = held.launcher();
  Doc d = one_plate_doc();
  update_plate_workers(engine, d, 4096);
  ASSERT_TRUE(d.slots[0].pending);

  struct Change {
    const char* name;
    void (*apply)(Doc&);
  };
  const Change changes[] = {
      {"lpi changes the cell size", [](Doc& x) { x.state.img.lpi += 5.0f; }},
      {"the document's seed is part of the key", [](Doc& x) { x.state.pat.seed += 1; }},
      {"the plate's own pattern", [](Doc& x) { x.state.img.platePat[0]->ln.period += 1.0f; }},
  };
  std::shared_ptr<std::atomic<bool>> previous = d.slots[0].cancel;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const std::string before = *d.slots[0].pending;
    const std::uint64_t gen_before = d.slots[0].gen;
    c.apply(d);
    update_plate_workers(engine, d, 4096);
    ASSERT_TRUE(d.slots[0].pending);
    EXPECT_NE(*d.slots[0].pending, before);
    EXPECT_GT(d.slots[0].gen, gen_before);
    EXPECT_TRUE(previous->load()) << "the superseded job was not cancelled";
    EXPECT_FALSE(d.slots[0].cancel->load());
    previous = d.slots[0].cancel;
  }

  // The first launch plus one per change makes four, with no job started twice.
  EXPECT_EQ(held.bodies.size(), 4u) << "one job per key";
}

// After a plate result is installed, lpi goes to 20 and back to 10. This restores the installed
// key, so the job for 20 is cancelled and no new job starts.
TEST_F(JobsGpu, BackToTheInstalledKeyDropsTheJobInFlight) {
  HeldJobs held;
  auto [engine, results] = make_engine(gpu_);
  engine.launch = held.launcher();
  Doc d = one_plate_doc();
  update_plate_workers(engine, d, 4096);
  const std::string installed = *d.slots[0].pending;
  EngineMsg done = message(JobKind::Plate, d.slots[0].gen);
  done.key = installed;
  ASSERT_TRUE(accept_result(gpu(), d, done));

  d.state.img.lpi = 20.0f;
  update_plate_workers(engine, d, 4096);
  const std::uint64_t superseded = d.slots[0].gen;
  const auto cancel = d.slots[0].cancel;
  d.state.img.lpi = 10.0f;
  update_plate_workers(engine, d, 4096);
  EXPECT_EQ(held.bodies.size(), 2u) << "the installed tile is the wanted one again";
  EXPECT_FALSE(d.slots[0].pending);
  EXPECT_TRUE(cancel->load());
  EngineMsg late = message(JobKind::Plate, superseded);
  late.key = "other";
  // The superseded job's late result is refused, and the slot keeps the installed key.
  EXPECT_FALSE(accept_result(gpu(), d, late));
  EXPECT_EQ(d.slots[0].key, installed);
}

// Without a custom tile there are no cells. With one, the job gets its own copy of the values, so
// later edits to the document leave the job's copy unchanged.
TEST(CustomCells, ACopyOfTheDocumentsTileSharedWithTheJob) {
  Doc d(State{}, "d");
  EXPECT_FALSE(custom_cells(d));
  d.custom_tile = doc::UserTile{.cells = {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.125f}, .name = "t.png", .w = 3, .h = 2};
  const std::optional<CustomCells> cells = custom_cells(d);
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->w, 3u);
  EXPECT_EQ(cells->h, 2u);
  ASSERT_TRUE(cells->values);
  EXPECT_EQ(*cells->values, d.custom_tile->cells);
  // the job keeps its copy when the document's tile changes
  d.custom_tile->cells[0] = 1.0f;
  EXPECT_EQ(cells->values->front(), 0.0f);
}

// When the launcher refuses, spawn_pattern_worker still returns a generation and sends a failed
// Pattern message at once, with no tile.
TEST(Starters, AThreadThatCannotStartReportsItsJobAsFailed) {
  HeldJobs held;
  held.refuse = true;
  auto [engine, results] = make_engine(nullptr);
  engine.launch = held.launcher();
  const std::uint64_t gen =
      spawn_pattern_worker(engine, 9, lines_pattern(), std::nullopt, std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<std::atomic<std::uint32_t>>(0), 1.0f);
  const auto m = results.try_recv();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind, JobKind::Pattern);
  EXPECT_EQ(m->doc, 9u);
  EXPECT_EQ(m->gen, gen);
  EXPECT_EQ(m->err, "not enough memory or resources to start a worker");
  EXPECT_FALSE(m->tile);

  // a plate job's failure carries what its slot waits for, and the reason the engine
  // was given for it
  engine.no_thread = "the shell's words";
  Doc d = one_plate_doc();
  update_plate_workers(engine, d, 4096);
  const auto p = results.try_recv();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->kind, JobKind::Plate);
  EXPECT_EQ(p->key, *d.slots[0].pending);
  EXPECT_EQ(p->gen, d.slots[0].gen);
  EXPECT_EQ(p->err, "the shell's words");
}

TEST(Starters, AJobThatRunsOutOfMemoryFailsWithTheWordsItWasGiven) {
  HeldJobs held;
  auto [engine, results] = make_engine(nullptr);
  engine.launch = held.launcher();
  engine.no_memory = "the shell's words for memory";
  // At 512 x 512, the tile's buffer is large enough for the seam to single it out by size.
  constexpr std::size_t side = 512;
  auto field = std::make_shared<const Field>(Field{std::vector<float>(side * side, 0.5f), "", side, side, 1.0f});
  const std::uint64_t gen = spawn_tile_worker(engine, 3, lines_pattern(side), field, "ln", 1.0f);
  ASSERT_EQ(held.bodies.size(), 1u);
  char self[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), self, sizeof self), 0);
  {
    // the tile's own buffer, on the thread that runs the job
    const test::RefusedNew seam(side * side, self, 1000);
    // The body runs on the test thread, so the seam, bound to this thread's name, sees its
    // allocations.
    held.bodies[0]();
    EXPECT_GE(seam.refused(), 1);
  }
  const auto m = results.try_recv();
  ASSERT_TRUE(m.has_value());
  // A tile rebuilt from an existing field is a Retile job; its failure carries the engine's
  // no_memory text and no tile.
  EXPECT_EQ(m->kind, JobKind::Retile);
  EXPECT_EQ(m->gen, gen);
  EXPECT_EQ(m->err, "the shell's words for memory");
  EXPECT_FALSE(m->tile);
}

// These jobs run on real threads. The results channel must deliver exactly one message per job,
// including the superseded pattern job.
TEST_F(JobsGpu, JobsRunOnTheirThreadsAndSendOneMessageEach) {
  auto [engine, results] = make_engine(gpu_);
  Doc d(State{}, "test");
  auto next = [&results] {
    auto m = results.recv_for(60s);
    EXPECT_TRUE(m.has_value()) << "no message";
    return m ? std::move(*m) : EngineMsg{};
  };

  // two pattern jobs in a row: only the second one's tile is installed
  PatParams rd;
  rd.w = 12;
  rd.h = 12;
  rd.time = 0.2f;
  const auto start_pattern = [&](const PatParams& p) {
    if (d.job) d.job->cancel->store(true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<std::atomic<std::uint32_t>>(0);
    const std::uint64_t gen = spawn_pattern_worker(engine, d.id, p, std::nullopt, cancel, progress, 1.0f);
    d.job = doc::PatternJob{"computing", cancel, progress, gen};
  };
  start_pattern(lines_pattern());
  start_pattern(rd);
  std::vector<EngineMsg> arrived{next(), next()};
  // The two jobs may finish in either order, so they are sorted by generation. The older one is
  // refused, and only the second is installed.
  std::sort(arrived.begin(), arrived.end(), [](const auto& a, const auto& b) { return a.gen < b.gen; });
  ASSERT_FALSE(accept_result(gpu(), d, arrived[0]));
  ASSERT_TRUE(d.job && d.job->label == "computing");
  ASSERT_TRUE(accept_result(gpu(), d, arrived[1]));
  ASSERT_TRUE(d.main_tile);
  EXPECT_EQ(d.main_tile->mode, "rd");
  ASSERT_NE(d.main_tile->field, nullptr);
  // The test expects a field 24 wide for this 12 x 12 rd pattern.
  EXPECT_EQ(d.main_tile->field->w, 24u);

  // the tile rebuilt from the kept field at a new scale
  const auto field = d.main_tile->field;
  d.job = doc::PatternJob{"building", nullptr, nullptr, spawn_tile_worker(engine, d.id, rd, field, "rd", 3.0f)};
  EngineMsg retiled = next();
  EXPECT_EQ(retiled.kind, JobKind::Retile);
  EXPECT_EQ(retiled.field, field);
  // Retiling keeps the same field and yields exactly what build_tile makes from it at scale 3.
  EXPECT_EQ(*retiled.tile, quorvane_core::build_tile(*field, rd, false, "rd", 3.0f));
  ASSERT_TRUE(accept_result(gpu(), d, std::move(retiled)));
  EXPECT_FALSE(d.job);

  // a flow tile from a luminance image
  std::vector<float> luma(64 * 40);
  for (std::size_t y = 0; y < 40; ++y)
    for (std::size_t x = 0; x < 64; ++x) luma[y * 64 + x] = 0.5f + 0.5f * std::sin(0.2f * x + 0.1f * y);
  d.flow_job_key = "flow-key";
  d.flow_job_gen = spawn_flow_worker(engine, d.id, PatParams{}, luma, 64, 40, "flow-key", 1.0f, 0.0f);
  EngineMsg flowed = next();
  EXPECT_EQ(flowed.kind, JobKind::Flow);
  ASSERT_TRUE(flowed.tile);
  // The flow tile is as wide as the 64 x 40 luminance image it was built from.
  EXPECT_EQ(flowed.tile->w, 64u);
  EXPECT_NE(flowed.field->status.find(" lignes"), std::string::npos);
  // Accepting it marks the main tile as flow, records its key and ends the flow job.
  ASSERT_TRUE(accept_result(gpu(), d, std::move(flowed)));
  EXPECT_TRUE(d.main_tile->is_flow);
  EXPECT_EQ(d.flow_tile_key, "flow-key");
  EXPECT_FALSE(d.flow_job_key);

  // Waiting 50 ms more must bring no message, which shows that no job sent twice.
  EXPECT_FALSE(results.recv_for(50ms).has_value()) << "a job sent more than one message";
}

}  // namespace
}  // namespace quorvane::engine
