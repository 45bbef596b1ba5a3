/*
 * Configures a builder with the plugin, features, error pages and command handler, then creates
 * the definition and gives it to the builder's run, which doesn't return.
 */
#include "run.hpp"

#include "definition.hpp"
#include "error_look.hpp"
#include "features.hpp"
#include "greet.hpp"
#include "pane/opener.hpp"

namespace vorix {

void run() { run(RunOptions{}); }

void run(RunOptions options) {
  pane::Builder builder = pane::Builder::with_defaults();
  if (options.observer) builder.observe(options.observer);
  builder.plugin(pane::opener::make_facility());
  pane::WebFeatures features = web_features();
  if (options.adjust_features) options.adjust_features(features);
  builder.web_features(std::move(features));
  builder.error_pages(error_look(chat_address()));
  if (options.extra_handler) {
    // A true result from the extra handler skips handle_command, so it can also take over greet.
    builder.command_handler([extra = std::move(options.extra_handler)](pane::Invocation& call) {
      return extra(call) || handle_command(call);
    });
  } else {
    builder.command_handler(handle_command);
  }
  // A supplied function replaces the default one entirely; it runs only once the builder is
  // configured.
  auto make = options.make_definition ? options.make_definition : make_definition;
  pane::AppDefinition definition = pane::create_definition(make);
  if (options.observer) options.observer("definition");
  std::move(builder).run(std::move(definition));
}

}  // namespace vorix
