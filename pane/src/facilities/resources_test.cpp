/*
 * Tests the resource table alone, then the close command through its facility in a FakeApp. The
 * table tests look at ids, ownership and the exact error texts; the facility tests put an object
 * straight into the application's table and close it as a page would.
 */
#include "facilities/resources.hpp"

#include <gtest/gtest.h>

#include "facilities/catalogue_check.hpp"
#include "facilities/facility_fixture.hpp"

namespace pane::detail {
namespace {

struct Note : Resource {
  std::string_view kind() const override { return "Note"; }
};
// The type and the name it reports differ on purpose: get_as decides by the C++ type, and kind
// only supplies the word for the message.
struct Other : Resource {
  std::string_view kind() const override { return "Image"; }
};

TEST(ResourceTable, IdsAreFreshAndCloseFreesTheObject) {
  ResourceTable table;
  auto note = std::make_shared<Note>();
  std::weak_ptr<Note> watch = note;
  // The pointer is moved in, so the table holds the only strong reference. A copy kept here would
  // stop watch from expiring after close.
  const ResourceId a = table.add(std::move(note));
  const ResourceId b = table.add(std::make_shared<Note>());
  EXPECT_NE(a, 0U);
  EXPECT_NE(a, b);
  EXPECT_EQ(table.size(), 2U);
  EXPECT_NE(table.find(a), nullptr);

  table.close(a);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(table.find(a), nullptr);
  // A closed id is not handed out again.
  const ResourceId c = table.add(std::make_shared<Note>());
  EXPECT_NE(c, a);
  EXPECT_EQ(table.size(), 2U);
}

TEST(ResourceTable, UnknownAndWrongKindIdsAreErrors) {
  ResourceTable table;
  const ResourceId id = table.add(std::make_shared<Other>());
  try {
    table.get_as<Note>(id, "Note");
    FAIL() << "a resource of another kind was accepted";
  } catch (const ResourceError& e) {
    EXPECT_EQ(std::string(e.what()), "resource " + std::to_string(id) + " is an Image, not a Note");
  }
  try {
    // The table has given out a single id, so one that is 100 higher cannot exist.
    table.get(id + 100);
    FAIL() << "an unknown id was accepted";
  } catch (const ResourceError& e) {
    EXPECT_EQ(std::string(e.what()), "no resource with id " + std::to_string(id + 100));
  }
  EXPECT_THROW(table.close(id + 100), ResourceError);
  // The failed calls above must have left the object in place.
  EXPECT_NE(table.get_as<Other>(id, "Image"), nullptr);
}

TEST(ResourcesFacility, CloseAnswersNullOrAClearError) {
  testing::FakeApp app;
  auto facility = make_resources_facility();
  facility->setup(app, Json());
  // Added directly to the table, since the facility has no command that makes objects.
  const ResourceId id = resource_table(app).add(std::make_shared<Note>());

  auto first = testing::call(*facility, app, "close", Json{{"rid", id}});
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(first.json().is_null());
  EXPECT_EQ(resource_table(app).find(id), nullptr);

  struct Case {
    Body body;
    std::string error;
  };
  // The first case closes the id that was just closed, so a second close is an error. A string and
  // a negative number give different messages: the first has the wrong type, the second is an
  // integer out of range.
  const Case cases[] = {
      {Json{{"rid", id}}, "no resource with id " + std::to_string(id)},
      {Json::object(),
       "invalid args `rid` for command `close`: command close missing required key rid"},
      {Json{{"rid", "1"}},
       "invalid args `rid` for command `close`: invalid type: string \"1\", expected u32"},
      {Json{{"rid", -1}},
       "invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32"},
      {Bytes{1, 2},
       "invalid args `rid` for command `close`: command close expected a value for key rid but "
       "the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    auto answer = testing::call(*facility, app, "close", c.body);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.error);
  }
  // A command that is not in the table is left unhandled and does not count as a failed call.
  EXPECT_FALSE(testing::call(*facility, app, "open", Json::object()).handled);
}

TEST(ResourcesFacility, TableMatchesCatalogue) {
  auto facility = make_resources_facility();
  // The factory returns the base type, so the cast is needed to reach commands; on a reference it
  // throws if the object is no TableFacility.
  testing::expect_table_matches_catalogue(
      "resources", testing::table_names(dynamic_cast<TableFacility&>(*facility).commands()));
}

}  // namespace
}  // namespace pane::detail
