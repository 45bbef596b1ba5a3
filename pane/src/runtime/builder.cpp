/*
 * Collects an application's parts through chained setters and hands them to the runtime, and
 * creates the application definition on a thread with a stack size of its own. The setters write
 * into one shared set of parts, and running moves that set into the runtime. An observer hears
 * only of steps made after it is set. Creating a definition blocks the caller until the thread
 * ends, and ends the process if no definition came out.
 */
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "bridge/call_key.hpp"
#include "bridge/page_scripts.hpp"
#include "pane/builder.hpp"
#include "pane/fatal.hpp"
#include "runtime/runtime.hpp"

namespace pane {

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder Builder::with_defaults() {
  Builder b;
  b.parts_->call_key = detail::make_call_key();
  // Rendered from the key just made; replacing one without the other would leave the script with a
  // different key than the runtime holds.
  b.parts_->ipc_script = detail::render_ipc_script(b.parts_->call_key);
  // Until a handler is set, commands meant for the program itself are turned down as not found.
  b.parts_->handler = [](Invocation&) { return false; };
  return b;
}

Builder& Builder::plugin(std::unique_ptr<Facility> facility) {
  parts_->plugins.push_back(std::move(facility));
  // The argument has been moved from by now, so the name is read from the stored facility.
  if (parts_->observer) parts_->observer("plugin:" + std::string(parts_->plugins.back()->name()));
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  parts_->handler = std::move(handler);
  if (parts_->observer) parts_->observer("command-handler");
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::web_features(WebFeatures features) {
  parts_->features = std::move(features);
  return *this;
}

Builder& Builder::observe(StartupObserver observer) {
  parts_->observer = std::move(observer);
  if (parts_->observer) parts_->observer("builder");
  return *this;
}

Builder& Builder::error_pages(ErrorPageLook look) {
  parts_->error_pages = std::move(look);
  return *this;
}

void Builder::run(AppDefinition definition) && {
  // Owned until the process ends; the loop exits the process from inside.
  auto* runtime = new detail::Runtime(std::move(*parts_), std::move(definition));
  runtime->start();
}

namespace {

constexpr std::size_t kCreationStackSize = 8 * 1024 * 1024;

// Lives on the stack of the caller, which joins the thread before leaving, so the thread can use
// it by pointer.
struct CreationJob {
  const std::function<AppDefinition()>* make;
  std::optional<AppDefinition> result;
};

void* creation_thread_main(void* arg) {
  auto* job = static_cast<CreationJob*>(arg);
  // Named before the definition is made, so a failure in there is reported under this thread's
  // name.
  set_current_thread_name(std::string(kCreationThreadName));
  // The kernel keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), std::string(kCreationThreadName).substr(0, 15).c_str());
  // An exception leaving a thread's main function would terminate the process, so failures are
  // reported here and the result stays empty, which the joining caller checks.
  try {
    job->result.emplace((*job->make)());
  } catch (const std::exception& e) {
    report_fatal(e.what());
  } catch (...) {
    report_fatal("the definition could not be created");
  }
  return nullptr;
}

}  // namespace

AppDefinition create_definition(const std::function<AppDefinition()>& make) {
  CreationJob job{&make, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kCreationStackSize);
  pthread_t thread;
  // Returns the error number instead of setting errno, which is why the message is made from `rc`.
  int rc = pthread_create(&thread, &attr, creation_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // Once joined, the thread no longer touches the job, so the result is read without a lock.
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fputs("error: the generated application context failed during creation\n", stderr);
    std::fflush(stderr);
    // Runs no exit handlers or static destructors; the thread has already reported the cause.
    std::_Exit(kFatalExitStatus);
  }
  return std::move(*job.result);
}

}  // namespace pane
