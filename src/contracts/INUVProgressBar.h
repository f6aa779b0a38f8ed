#pragma once
#include <cstdint>

namespace nuv {

// A progress bar; implementations may be driven from any thread.
class INUVProgressBar {
 public:
  virtual ~INUVProgressBar() = default;
  virtual int32_t GetMax() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetMax(int32_t value) = 0;
  virtual void SetPosition(int32_t value) = 0;
  virtual bool GetMarquee() = 0;
  virtual void SetMarquee(bool value) = 0;
  virtual void SetVisible(bool value) = 0;
  virtual bool GetVisible() = 0;
  virtual void StepIt() = 0;
};

}  // namespace nuv
