#pragma once
#include <atomic>
#include <cstdint>

namespace nuv {

enum class TProgressBarStyle { pbstNormal, pbstMarquee };

// A progress-bar control of a display: maximum and position as floating-point values, a
// normal or marquee style, visibility and an immediate repaint.
class IProgressBarControl {
 public:
  virtual ~IProgressBarControl() = default;
  virtual double GetMax() const = 0;
  virtual void SetMax(double value) = 0;
  virtual double GetPosition() const = 0;
  virtual void SetPosition(double value) = 0;
  virtual TProgressBarStyle GetStyle() const = 0;
  virtual void SetStyle(TProgressBarStyle value) = 0;
  virtual bool GetVisible() const = 0;
  virtual void SetVisible(bool value) = 0;
  virtual void Repaint() = 0;
};

// A control kept in memory. Its properties may be read from any thread while the main
// thread changes them.
class TProgressBarControl : public IProgressBarControl {
 public:
  double GetMax() const override { return max_; }
  void SetMax(double value) override { max_ = value; }
  double GetPosition() const override { return position_; }
  void SetPosition(double value) override { position_ = value; }
  TProgressBarStyle GetStyle() const override { return style_; }
  void SetStyle(TProgressBarStyle value) override { style_ = value; }
  bool GetVisible() const override { return visible_; }
  void SetVisible(bool value) override { visible_ = value; }
  void Repaint() override { ++repaints_; }
  int64_t Repaints() const { return repaints_; }

 private:
  std::atomic<double> max_{100};
  std::atomic<double> position_{0};
  std::atomic<TProgressBarStyle> style_{TProgressBarStyle::pbstNormal};
  std::atomic<bool> visible_{true};
  std::atomic<int64_t> repaints_{0};
};

}  // namespace nuv
