/*
 * Carries out the header's service-manager calls with the Win32 service API. Each call opens its
 * own manager connection and service handle, asking only for the access it needs. ServiceHandle
 * closes both when the call returns, so no state carries over between calls. Registration,
 * removal, start and control throw std::system_error with the thread's last error. The queries
 * instead return false, an empty string, Missing or 0. WaitForWindowsServiceState is built on
 * WindowsServiceState and polls it.
 */
#include <windows.h>

#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/WideText.h"
#include "platform/WinServiceManager.h"

namespace nuv::platform {
namespace {

// Used for both manager and service handles; unique_ptr calls it only for non-null handles.
struct ServiceHandleCloser {
  void operator()(SC_HANDLE h) const { ::CloseServiceHandle(h); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// The thread's last error must still hold the failing call's code when this runs.
[[noreturn]] void ThrowLast(const std::string& what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

ServiceHandle OpenManager(DWORD access) { return ServiceHandle(::OpenSCManagerW(nullptr, nullptr, access)); }

// A failed manager open passes through as an empty handle, so callers check only the service
// handle; the last error is then the manager's.
ServiceHandle OpenService(const ServiceHandle& manager, const std::string& name, DWORD access) {
  if (!manager) return ServiceHandle();
  return ServiceHandle(::OpenServiceW(manager.get(), Widen(name).c_str(), access));
}

}  // namespace

void RegisterWindowsService(const std::string& name, const std::string& displayName, const std::string& exePath) {
  const ServiceHandle manager = OpenManager(SC_MANAGER_CREATE_SERVICE);
  if (!manager) ThrowLast("Não foi possível abrir o gerenciador de serviços");
  // Quoted: a path with blanks is never read as a shorter program and its arguments (a
  // Windows path holds no double quote).
  const std::wstring command = Widen("\"" + exePath + "\"");
  // The nulls leave out the load order group, tag, dependencies and account, so the service runs
  // as LocalSystem with no dependencies.
  const ServiceHandle service(::CreateServiceW(manager.get(), Widen(name).c_str(), Widen(displayName).c_str(),
                                               SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                               SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr));
  // The new service's handle is closed on return; the registration stays.
  if (!service) ThrowLast("Não foi possível registrar o serviço " + name);
}

bool SetWindowsServiceDescription(const std::string& name, const std::string& description) {
  const ServiceHandle service = OpenService(OpenManager(SC_MANAGER_CONNECT), name, SERVICE_CHANGE_CONFIG);
  if (!service) return false;
  std::wstring text = Widen(description);
  SERVICE_DESCRIPTIONW info{};
  // lpDescription is a non-const pointer, so the text is kept in a local wide string for the call.
  info.lpDescription = text.data();
  return ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &info) != 0;
}

std::string WindowsServiceDescription(const std::string& name) {
  const ServiceHandle service = OpenService(OpenManager(SC_MANAGER_CONNECT), name, SERVICE_QUERY_CONFIG);
  if (!service) return {};
  DWORD needed = 0;
  ::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
  if (needed == 0) return {};
  // Aligned for the structure at its start.
  std::vector<SERVICE_DESCRIPTIONW> buffer(needed / sizeof(SERVICE_DESCRIPTIONW) + 1);
  if (!::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, reinterpret_cast<BYTE*>(buffer.data()),
                              static_cast<DWORD>(buffer.size() * sizeof(SERVICE_DESCRIPTIONW)), &needed)) {
    return {};
  }
  // lpDescription points into the same buffer, just after the structure.
  const wchar_t* text = buffer.front().lpDescription;
  return text == nullptr ? std::string() : Narrow(text);
}

void RemoveWindowsService(const std::string& name) {
  const ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
  if (!manager) ThrowLast("Não foi possível abrir o gerenciador de serviços");
  const ServiceHandle service = OpenService(manager, name, DELETE);
  // Both a missing service and a refused delete throw with the last error.
  if (!service || !::DeleteService(service.get())) ThrowLast("Não foi possível remover o serviço " + name);
}

bool WindowsServiceExists(const std::string& name) {
  return OpenService(OpenManager(SC_MANAGER_CONNECT), name, SERVICE_QUERY_STATUS) != nullptr;
}

TWinServiceState WindowsServiceState(const std::string& name) {
  const ServiceHandle service = OpenService(OpenManager(SC_MANAGER_CONNECT), name, SERVICE_QUERY_STATUS);
  if (!service) return TWinServiceState::Missing;
  SERVICE_STATUS status{};
  // A failed status query reads as Missing.
  if (!::QueryServiceStatus(service.get(), &status)) return TWinServiceState::Missing;
  switch (status.dwCurrentState) {
    case SERVICE_START_PENDING: return TWinServiceState::StartPending;
    case SERVICE_STOP_PENDING: return TWinServiceState::StopPending;
    case SERVICE_RUNNING: return TWinServiceState::Running;
    case SERVICE_CONTINUE_PENDING: return TWinServiceState::ContinuePending;
    case SERVICE_PAUSE_PENDING: return TWinServiceState::PausePending;
    case SERVICE_PAUSED: return TWinServiceState::Paused;
    // SERVICE_STOPPED and any unlisted state read as Stopped.
    default: return TWinServiceState::Stopped;
  }
}

void StartWindowsService(const std::string& name) {
  const ServiceHandle service = OpenService(OpenManager(SC_MANAGER_CONNECT), name, SERVICE_START);
  if (!service || !::StartServiceW(service.get(), 0, nullptr)) ThrowLast("Não foi possível iniciar o serviço " + name);
}

void ControlWindowsService(const std::string& name, TWinServiceControl control) {
  DWORD code = SERVICE_CONTROL_STOP;
  DWORD access = SERVICE_STOP;
  // Pause and continue share SERVICE_PAUSE_CONTINUE access; stop needs SERVICE_STOP.
  if (control == TWinServiceControl::Pause || control == TWinServiceControl::Continue) {
    code = control == TWinServiceControl::Pause ? SERVICE_CONTROL_PAUSE : SERVICE_CONTROL_CONTINUE;
    access = SERVICE_PAUSE_CONTINUE;
  }
  const ServiceHandle service = OpenService(OpenManager(SC_MANAGER_CONNECT), name, access);
  SERVICE_STATUS status{};
  if (!service || !::ControlService(service.get(), code, &status))
    ThrowLast("Não foi possível controlar o serviço " + name);
}

unsigned long WindowsServiceProcessId(const std::string& name) {
  const ServiceHandle service = OpenService(OpenManager(SC_MANAGER_CONNECT), name, SERVICE_QUERY_STATUS);
  if (!service) return 0;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  // SC_STATUS_PROCESS_INFO fills dwProcessId, which is 0 when the service is not running.
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof(status), &needed)) {
    return 0;
  }
  return status.dwProcessId;
}

bool WaitForWindowsServiceState(const std::string& name, TWinServiceState state, unsigned timeoutMs) {
  // The state is checked before the deadline on each pass, every 20 ms, so even a timeoutMs of 0
  // checks once.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (WindowsServiceState(name) == state) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
}

}  // namespace nuv::platform
