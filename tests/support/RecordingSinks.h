/*
 * Test doubles for the message sink and progress bar interfaces that remember what they receive.
 * RecordingVerbose keeps every added text in a public vector whatever its level, joins them with
 * LFs in Text, and ignores file saving, loading and the current line. RecordingProgressBar stores
 * max and position as they are set, and always reports itself visible and never a marquee.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "contracts/INUVProgressBar.h"
#include "contracts/INUVVerbose.h"

namespace nuv::test {

// A message sink that keeps every line it receives.
class RecordingVerbose : public INUVVerbose {
 public:
  std::vector<std::string> lines;

  void Add(const std::string& text) override { lines.push_back(text); }
  void Add(const std::string& text, TLog4NuvLevel) override { lines.push_back(text); }
  std::string Text() override {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  void SaveToFile(const std::string&) override {}
  void LoadFromFile(const std::string&) override {}
  int32_t Count() override { return static_cast<int32_t>(lines.size()); }
  void Delete(int32_t index) override { lines.erase(lines.begin() + index); }
  void CurrentLine(const std::string&) override {}
  void Clear() override { lines.clear(); }
};

// A progress bar that counts its steps.
class RecordingProgressBar : public INUVProgressBar {
 public:
  int32_t max = 0;
  int32_t position = 0;
  int32_t steps = 0;

  int32_t GetMax() override { return max; }
  int32_t GetPosition() override { return position; }
  void SetMax(int32_t value) override { max = value; }
  void SetPosition(int32_t value) override { position = value; }
  bool GetMarquee() override { return false; }
  void SetMarquee(bool) override {}
  void SetVisible(bool) override {}
  bool GetVisible() override { return true; }
  // StepIt moves position by one without holding it at max, while steps counts StepIt calls alone,
  // apart from any SetPosition.
  void StepIt() override {
    ++steps;
    ++position;
  }
};

}  // namespace nuv::test
