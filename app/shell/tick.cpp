#include "app/shell/tick.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "app/engine/jobs.h"
#include "app/engine/render.h"
#include "app/io/files.h"
#include "app/shell/app.h"
#include "app/shell/video_actions.h"
#include "core/pattern_mode.h"
#include "core/presets.h"

namespace quorvane::shell {
namespace {

using quorvane_core::params::pattern_mode;
using quorvane_core::params::PatternMode;
using std::chrono::milliseconds;

// Whether `wait` has passed since `since` at `now`; an instant still to come has not
// been waited for, and no instant at all needs no wait.
bool waited(std::optional<Instant> since, Instant now, milliseconds wait) {
  return !since || (now >= *since && now - *since >= wait);
}

doc::PatternJob new_job(std::string label, std::uint64_t gen, std::shared_ptr<std::atomic<bool>> cancel,
                        std::shared_ptr<std::atomic<std::uint32_t>> progress) {
  return doc::PatternJob{std::move(label), std::move(cancel), std::move(progress), gen};
}

// Whether a tile made from `inputs` is the one the document's pattern gives at `cell`.
bool built_for(const std::optional<doc::TileInputs>& inputs, const doc::Doc& d, float cell) {
  return inputs && inputs->cell == cell && doc::same_pattern(*inputs, d);
}

// Rebuilds the main tile from its kept field at the current cell size. The new tile is
// known to be the pattern's only when the kept one was: after a tile-only edit the
// field stays that of earlier settings.
void start_retile(engine::EngineHandles& engine, doc::Doc& d, float cell) {
  const doc::MainTile& tile = *d.main_tile;
  std::optional<doc::TileInputs> inputs;
  if (tile.inputs && doc::same_pattern(*tile.inputs, d)) inputs = doc::tile_inputs(d, cell);
  const std::uint64_t gen = engine::spawn_tile_worker(engine, d.id, d.state.pat, tile.field, tile.mode, cell);
  d.job = new_job("building", gen, std::make_shared<std::atomic<bool>>(false),
                  std::make_shared<std::atomic<std::uint32_t>>(0));
  d.job->inputs = std::move(inputs);
}

// Drops the pattern or tile job in flight, if any.
void cancel_job(doc::Doc& d) {
  if (d.job) d.job->cancel->store(true);
  d.job.reset();
}

// Starts the jobs document `d` is due for and renders it when due.
void advance_document(App& app, doc::Doc& d, WindowCommands& commands, Instant t) {
  const std::uint32_t max_side = app.gpu->max_texture_side();
  const auto& pat = d.state.pat;
  const PatternMode mode = pattern_mode(pat);

  // Without the user's tile nothing screens the picture, and nothing waits for the
  // pause: a tile, a job or a screen left by the pattern before is not this one's. The
  // render then stops short and the canvas shows the picture unscreened.
  if (doc::lacks_user_tile(d) && (d.job || d.main_tile || d.render_ready)) {
    cancel_job(d);
    d.main_tile.reset();
    d.needs_render = true;
  }

  // The pattern job starts once the user has paused editing.
  if (d.pattern_dirty && d.source && waited(d.pattern_edit_at, t, pattern_delay)) {
    d.pattern_dirty = false;
    const bool forced = std::exchange(d.pattern_forced, false);
    if (mode == PatternMode::Flow || mode == PatternMode::ErrorDiffusion) {
      // Neither takes its tile from a pattern job: one still growing for the mode
      // before would land later and stand as this mode's tile.
      cancel_job(d);
      d.main_tile.reset();
      (mode == PatternMode::Flow ? d.flow_tile_key : d.ed_key).reset();
      d.needs_render = true;
    } else {
      const float cell = doc::view_unit_scales(d, max_side).cell;
      const bool tile_only = std::exchange(d.tile_only, false);
      // Unless the user asked for the pattern again, a tile built, or being built, from
      // the same settings stays (a new picture leaves the tile as it is), and one built
      // from the same pattern at another cell size is rebuilt from its kept field.
      const bool building = !forced && d.job && built_for(d.job->inputs, d, cell);
      if (building) {
        // the job in flight gives this tile
      } else if (!forced && d.main_tile && !d.main_tile->is_flow && built_for(d.main_tile->inputs, d, cell)) {
        cancel_job(d);
      } else {
        cancel_job(d);
        const bool same_field = tile_only || (!forced && d.main_tile && d.main_tile->inputs &&
                                              doc::same_pattern(*d.main_tile->inputs, d));
        if (same_field && d.main_tile && !d.main_tile->is_flow && d.main_tile->field) {
          start_retile(app.engine, d, cell);
        } else {
          doc::TileInputs inputs = doc::tile_inputs(d, cell);
          std::optional<engine::CustomCells> custom;
          if (inputs.custom) custom = engine::CustomCells{inputs.custom_w, inputs.custom_h, inputs.custom};
          if (mode != PatternMode::Custom || custom) {
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            auto progress = std::make_shared<std::atomic<std::uint32_t>>(0);
            const std::uint64_t gen = engine::spawn_pattern_worker(app.engine, d.id, pat, std::move(custom), cancel,
                                                                   progress, cell);
            d.job = new_job("computing", gen, std::move(cancel), std::move(progress));
            d.job->inputs = std::move(inputs);
          }
        }
      }
    }
  }

  // Plate jobs wait for the same pause as the pattern job, so a slider being dragged
  // does not start one per frame; an export job's frames never wait, so that a saved
  // frame never misses a plate tile its settings ask for.
  const std::optional<Instant> last_edit = std::max(d.pattern_edit_at, d.changed_at);
  if (app.job_total != 0 || waited(last_edit, t, pattern_delay)) {
    engine::update_plate_workers(app.engine, d, max_side);
  } else {
    commands.repaint_after(*last_edit + pattern_delay);
  }

  // One render at a time: the next waits for the one in flight, so that renders asked
  // for faster than they finish never pile up on the GPU thread.
  if (d.needs_render && d.source && !app.render_in_flight) {
    if (mode == PatternMode::ErrorDiffusion && !waited(d.changed_at, t, dither_delay)) {
      commands.repaint_after(t + dither_poll);
    } else {
      d.needs_render = false;
      // What an earlier render lost is made again by this one, or lost again.
      d.render_lost = false;
      d.render_loss_said = false;
      // A render that runs out of memory here, or reading back from the GPU thread, is
      // not waited for; it is said once nothing more comes for the document
      // (`say_lost_renders`).
      engine::RenderOutcome outcome;
      files::or_no_memory([&] { outcome = engine::render_document(*app.gpu, d, engine::dither_hook(d)); },
                          [&] {
                            d.render_ready = false;
                            outcome.lost = true;
                          });
      if (outcome.lost) d.render_lost = true;
      if (d.render_ready && d.work[d.bitmap_in_4 ? 4 : 5]) {
        const gpu::GpuTexture& bitmap = *d.work[d.bitmap_in_4 ? 4 : 5];
        app.render_in_flight = RenderInFlight{d.id, t, app.gpu->fence(bitmap), bitmap, d.source_tex};
      }
      if (outcome.flow) {
        engine::FlowRequest& flow = *outcome.flow;
        const float angle = -d.state.img.angle * std::numbers::pi_v<float> / 180.0f;
        d.flow_job_gen = engine::spawn_flow_worker(app.engine, d.id, pat, std::move(flow.luma), flow.w, flow.h,
                                                   flow.key, doc::rel_unit_ratio(d, max_side), angle);
        d.flow_job_key = std::move(flow.key);
      }
      if (outcome.retile && !d.job && d.main_tile && d.main_tile->field)
        start_retile(app.engine, d, doc::view_unit_scales(d, max_side).cell);
    }
  }
}

// Says, once, each render whose loss is final: its document, at rest and with no render
// in flight, will not render again until the user changes something. A loss that a later
// render (a tile that arrives, say) made good was never final and is not said. An export
// job's document says nothing here: the job names the files it could not make.
void say_lost_renders(App& app) {
  const doc::Doc* job = app.job_doc();
  for (doc::Doc& d : app.docs) {
    if (!d.render_lost || d.render_loss_said || !doc::at_rest(d)) continue;
    if (app.render_in_flight && app.render_in_flight->doc == d.id) continue;
    d.render_loss_said = true;
    if (&d != job) app.say_no_memory(d);
  }
}

}  // namespace

void App::tick(WindowCommands& commands) {
  const Instant t = now();
  started(t);
  keep_memory_words();
  thumbs.poll();

  // Results of every open document, whichever is active; those of closed ones drop.
  while (auto msg = result_rx.try_recv()) {
    const auto it = std::find_if(docs.begin(), docs.end(), [&](const doc::Doc& d) { return d.id == msg->doc; });
    if (it != docs.end()) engine::accept_result(*gpu, *it, std::move(*msg));
  }

  // A render's result is there once the GPU thread has issued its last command; the
  // render's time runs from its start to then. The interface never waits for it.
  if (render_in_flight &&
      render_in_flight->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const auto it = std::find_if(docs.begin(), docs.end(),
                                 [&](const doc::Doc& d) { return d.id == render_in_flight->doc; });
    const std::chrono::duration<float, std::milli> took = t - render_in_flight->started;
    if (it != docs.end()) it->last_render_ms = std::fmax(took.count(), 0.0f);
    const bool lost = render_in_flight->bitmap.lost() || (render_in_flight->source && render_in_flight->source->lost());
    render_in_flight.reset();
    if (lost && it != docs.end()) it->render_lost = true;
  }

  doc::Doc& d = active_doc();
  advance_document(*this, d, commands, t);
  // A job's document works on while the user looks at another one.
  if (doc::Doc* job = job_doc(); job != nullptr && job != &d) advance_document(*this, *job, commands, t);
  say_lost_renders(*this);

  engine::thumbs::tile_preview_texture(tile_preview, *gpu, d.main_tile ? d.main_tile->tile : nullptr);

  busy_text = busy_text_of(d, i18n, render_in_flight.has_value());
  // Without a source neither the pattern nor the render can advance.
  if (busy_text || (d.source && (d.pattern_dirty || d.needs_render))) commands.repaint_after(t + busy_poll);
  if (render_in_flight) commands.repaint_after(t + render_poll);

  if (d.history_pending && !d.history_hold) {
    if (waited(d.history_since, t, history_delay)) {
      d.history_pending = false;
      d.history.push(d.state);
      if (user_dir_) queue_last_state(d.state);
      if (active_preset && !preset_matches(*active_preset, d.state, user_preset_with_id(*active_preset)))
        active_preset.reset();
    } else {
      // An idle window draws no frames: without this one the toolbar and status bar
      // would name a preset the document no longer matches (after a tab closes, say)
      // until the pointer next moves.
      commands.repaint_after(d.history_since + history_delay);
    }
  }

  if (settings_dirty && user_dir_) {
    if (waited(last_settings_save, t, settings_interval)) {
      settings_dirty = false;
      last_settings_save = t;
      queue_settings();
    } else {
      // An idle window draws no frames: the write asks for the frame it waits for.
      commands.repaint_after(last_settings_save + settings_interval);
    }
  }

  if (presets_dirty && user_dir_) {
    presets_dirty = false;
    queue_presets();
  }
  take_presets_written();

  take_pasted_image();
  // An idle window draws no frames: the owner's answer wakes it, its silence does not.
  if (image_paste) commands.repaint_after(image_paste->deadline(platform->clipboard_heard(ClipboardKind::Image)));

  if (toast) {
    if (t > toast->deadline) {
      toast.reset();
    } else {
      commands.repaint_after(t + toast_poll);
    }
  }

  take_video_probe(*this, commands);
  if (job_total != 0) step_export_job(commands);
}

std::optional<std::string> busy_text_of(const doc::Doc& d, const I18n& i18n, bool rendering) {
  if (d.job) {
    if (d.job->label == "computing" && pattern_mode(d.state.pat) == PatternMode::ReactionDiffusion) {
      const std::string percent = std::to_string(d.job->progress->load());
      return i18n.t_args("generating", {percent});
    }
    return std::string(i18n.t(d.job->label));
  }
  if (d.flow_job_key || doc::plate_job_pending(d)) return std::string(i18n.t("computing"));
  if (rendering) return std::string(i18n.t("rendering"));
  return std::nullopt;
}

bool preset_matches(std::string_view key, const quorvane_core::params::State& state,
                    std::span<const store::UserPreset> user_presets) {
  const auto user = std::find_if(user_presets.begin(), user_presets.end(),
                                 [&](const store::UserPreset& p) { return p.id == key; });
  if (user != user_presets.end()) return user->pat == state.pat && (!user->img || *user->img == state.img);
  const std::vector<quorvane_core::presets::FactoryPreset>& factory = quorvane_core::presets::builtin_factory_presets();
  const quorvane_core::presets::FactoryPreset* preset = quorvane_core::presets::find_factory(factory, key);
  return preset != nullptr && quorvane_core::presets::apply_builtin_factory(state, *preset, false).pat == state.pat;
}

}  // namespace quorvane::shell
