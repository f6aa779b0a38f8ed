#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "contracts/INUVProgressBar.h"
#include "download/ProgressBarControl.h"

namespace nuv {

// A progress bar over a control, safe to drive from any thread: changes made on the main
// thread take effect at once, changes from other threads are queued to the main thread in
// call order. Reads go straight to the control. Without a control every operation does
// nothing and reads give zero.
class TNUVProgressBarADV : public INUVProgressBar,
                           public std::enable_shared_from_this<TNUVProgressBarADV> {
 protected:
  struct Key {
    explicit Key() = default;
  };

 public:
  // Queued changes keep the adapter (and so its control) alive, hence shared ownership only.
  static std::shared_ptr<TNUVProgressBarADV> Create(std::shared_ptr<IProgressBarControl> barra,
                                                    bool positionZeroOnMax);
  TNUVProgressBarADV(Key, std::shared_ptr<IProgressBarControl> barra, bool positionZeroOnMax);

  int32_t GetMax() override;
  int32_t GetPosition() override;
  void SetMax(int32_t value) override;
  void SetPosition(int32_t value) override;
  bool GetMarquee() override;
  void SetMarquee(bool value) override;
  void SetVisible(bool value) override;
  bool GetVisible() override;
  void StepIt() override;

 protected:
  // Applies the change now on the main thread, or queues it there from any other thread.
  void Change(std::function<void(TNUVProgressBarADV&)> action);
  void ApplyVisible(bool value);

 private:
  std::shared_ptr<IProgressBarControl> FBarraADV;
  bool FPositionZeroOnMax;
  std::mutex FLock;
};

// The adapter over the download window's module bar: its visibility is not the caller's.
class TNUVProgressBarNuvdownloadBroker : public TNUVProgressBarADV {
 public:
  static std::shared_ptr<TNUVProgressBarNuvdownloadBroker> Create(
      std::shared_ptr<IProgressBarControl> barra, bool positionZeroOnMax);
  TNUVProgressBarNuvdownloadBroker(Key key, std::shared_ptr<IProgressBarControl> barra,
                                   bool positionZeroOnMax)
      : TNUVProgressBarADV(key, std::move(barra), positionZeroOnMax) {}

  void SetVisible(bool value) override;
};

}  // namespace nuv
