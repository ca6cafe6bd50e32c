#pragma once
// The application as the window runs it: each frame is `ui::update` of the `App`; the
// periodic and the final save, the exit status and what is said of a toolkit's memory
// file left unread are the App's. Its other answers are the window's
// defaults: a save every 30 seconds, the clear colour (12, 12, 12, 180), and the
// toolkit's own memory kept between runs.
#include <cstdint>
#include <memory>

#include "app/shell/app.h"
#include "app/shell/window_app.h"

namespace quorvane::ui {

class AppWindow final : public shell::WindowApp {
 public:
  explicit AppWindow(std::unique_ptr<shell::App> app) : app_(std::move(app)) {}
  void update(shell::Frame& frame) override;
  void save() override { app_->save(); }
  int exit_status() const override { return app_->exit_status(); }
  std::uint64_t shown_document() const override { return app_->active_doc().id; }
  void ui_memory_left_alone(std::string error) override { app_->left_alone(std::move(error)); }

  shell::App& app() { return *app_; }

 private:
  std::unique_ptr<shell::App> app_;
};

}  // namespace quorvane::ui
