/*
 * Wraps a progress-bar control so it can be driven from any thread. Reads take FLock and round the
 * control's double values to int32. Every change is packaged as a closure, then run at once on the
 * main thread or queued to it otherwise. Change uses shared_from_this, so the adapter must be
 * owned by a shared_ptr, as Create makes it. The broker variant drops SetVisible calls.
 */
#include "download/NUVProgressBarADV.h"

#include <cmath>
#include <limits>

#include "platform/MainThread.h"

namespace nuv {
namespace {

// Nearest integer, halves to the even neighbour; out-of-range values are clamped.
int32_t RoundValue(double value) {
  if (std::isnan(value)) return 0;
  // Examples: 2.5 gives 2, 3.5 gives 4, 1e12 gives the int32 maximum, and NaN gives 0.
  const double r = std::nearbyint(value);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace

std::shared_ptr<TNUVProgressBarADV> TNUVProgressBarADV::Create(std::shared_ptr<IProgressBarControl> barra,
                                                               bool positionZeroOnMax) {
  return std::make_shared<TNUVProgressBarADV>(Key{}, std::move(barra), positionZeroOnMax);
}

TNUVProgressBarADV::TNUVProgressBarADV(Key, std::shared_ptr<IProgressBarControl> barra,
                                       bool positionZeroOnMax)
    : FBarraADV(std::move(barra)), FPositionZeroOnMax(positionZeroOnMax) {}

int32_t TNUVProgressBarADV::GetMax() {
  std::lock_guard<std::mutex> lock(FLock);
  return FBarraADV ? RoundValue(FBarraADV->GetMax()) : 0;
}

int32_t TNUVProgressBarADV::GetPosition() {
  std::lock_guard<std::mutex> lock(FLock);
  return FBarraADV ? RoundValue(FBarraADV->GetPosition()) : 0;
}

bool TNUVProgressBarADV::GetMarquee() {
  std::lock_guard<std::mutex> lock(FLock);
  return FBarraADV && FBarraADV->GetStyle() == TProgressBarStyle::pbstMarquee;
}

bool TNUVProgressBarADV::GetVisible() {
  std::lock_guard<std::mutex> lock(FLock);
  return FBarraADV && FBarraADV->GetVisible();
}

void TNUVProgressBarADV::Change(std::function<void(TNUVProgressBarADV&)> action) {
  // With no control attached, every change is dropped.
  if (!FBarraADV) return;
  // The queued change holds the adapter, and with it the control, until it has run.
  auto self = shared_from_this();
  std::function<void()> change = [self, action = std::move(action)] { action(*self); };
  // FLock is held while the closure runs on the main thread, so an action must not call the
  // getters, which would lock the same non-recursive mutex again.
  std::lock_guard<std::mutex> lock(FLock);
  if (platform::IsMainThread()) {
    change();
  } else {
    platform::QueueToMainThread(std::move(change));
  }
}

void TNUVProgressBarADV::SetMax(int32_t value) {
  Change([value](TNUVProgressBarADV& a) {
    a.FBarraADV->SetMax(value);
    // When the flag is set, each new maximum also moves the position back to 0.
    if (a.FPositionZeroOnMax) a.FBarraADV->SetPosition(0);
  });
}

void TNUVProgressBarADV::SetPosition(int32_t value) {
  Change([value](TNUVProgressBarADV& a) {
    a.FBarraADV->SetPosition(value);
    a.FBarraADV->Repaint();
  });
}

void TNUVProgressBarADV::SetMarquee(bool value) {
  Change([value](TNUVProgressBarADV& a) {
    a.FBarraADV->SetStyle(value ? TProgressBarStyle::pbstMarquee : TProgressBarStyle::pbstNormal);
  });
}

void TNUVProgressBarADV::ApplyVisible(bool value) {
  Change([value](TNUVProgressBarADV& a) {
    a.FBarraADV->SetVisible(value);
    a.FBarraADV->Repaint();
  });
}

// The broker overrides SetVisible with a no-op, while ApplyVisible still changes the control.
void TNUVProgressBarADV::SetVisible(bool value) { ApplyVisible(value); }

// Steps that are queued but not applied yet are not counted.
void TNUVProgressBarADV::StepIt() {
  const int32_t position = GetPosition();
  // Example: at position 5 this sets 6; at the int32 maximum nothing happens.
  if (position < std::numeric_limits<int32_t>::max()) SetPosition(position + 1);
}

std::shared_ptr<TNUVProgressBarNuvdownloadBroker> TNUVProgressBarNuvdownloadBroker::Create(
    std::shared_ptr<IProgressBarControl> barra, bool positionZeroOnMax) {
  return std::make_shared<TNUVProgressBarNuvdownloadBroker>(Key{}, std::move(barra), positionZeroOnMax);
}

// The broker ignores visibility requests.
void TNUVProgressBarNuvdownloadBroker::SetVisible(bool) {}

}  // namespace nuv
