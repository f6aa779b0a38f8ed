#pragma once
#include <cstdint>
#include <string>

namespace nuv {

enum class TLog4NuvLevel : int32_t { INFO_LEVEL = 0, WARN_LEVEL = 1, ERROR_LEVEL = 2 };

// Sink of progress messages. Nothing in the updater implements it; callers accept its absence.
class INUVVerbose {
 public:
  virtual ~INUVVerbose() = default;
  virtual void Add(const std::string& text) = 0;
  virtual void Add(const std::string& text, TLog4NuvLevel level) = 0;
  virtual std::string Text() = 0;
  virtual void SaveToFile(const std::string& fileName) = 0;
  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual int32_t Count() = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void CurrentLine(const std::string& text) = 0;
  virtual void Clear() = 0;
};

}  // namespace nuv
