// Plans printed as Terraform prints them (the forms of Terraform 1.11's
// output for this provider's objects), and no sensitive value in any of them.
#include "plan_render.h"

#include <gtest/gtest.h>

#include "framework/set.h"

namespace {

using framework::Value;
using tfdriver::Action;
using tfdriver::RenderChange;
using tfdriver::RenderInput;
using NB = tfplugin5::Schema::NestedBlock;

// A probe: texts, a sensitive text, a set of texts, a sensitive map; a set
// block holding a secret, a list block holding one, and a set block without.
tfplugin5::Schema::Block ProbeBlock() {
  tfplugin5::Schema::Block b;
  // A computed attribute is marked not optional, so an attribute made here is either optional or
  // computed, not both. The two flags default to false, which makes a plain optional attribute
  // need only a name and a type.
  auto attr = [](tfplugin5::Schema::Block* in, const char* name, const char* type,
                 bool sensitive = false, bool computed = false) {
    auto* a = in->add_attributes();
    a->set_name(name);
    a->set_type(type);
    a->set_optional(!computed);
    a->set_computed(computed);
    a->set_sensitive(sensitive);
  };
  attr(&b, "id", "\"string\"", false, true);
  attr(&b, "name", "\"string\"");
  attr(&b, "note", "\"string\"");
  attr(&b, "token", "\"string\"", true);
  // Types are given as JSON text, so a primitive carries its own quotes, as in "\"string\"", and a
  // collection is an array of its kind and its element type.
  attr(&b, "tags", "[\"set\",\"string\"]");
  attr(&b, "headers", "[\"map\",\"string\"]", true);
  attr(&b, "period", "\"number\"");
  // The returned pointer stays usable after later calls: growing a repeated message field does not
  // move the messages already in it.
  auto block = [&](const char* name, NB::NestingMode nesting) {
    auto* nb = b.add_block_types();
    nb->set_type_name(name);
    nb->set_nesting(nesting);
    return nb->mutable_block();
  };
  // Blocks are declared here as http, step, metric, while the expected texts below list http,
  // metric, step: the output goes by name, not by order of declaration.
  auto* http = block("http", NB::SET);
  attr(http, "url", "\"string\"");
  attr(http, "secret", "\"string\"", true);
  auto* step = block("step", NB::LIST);
  attr(step, "to", "\"string\"");
  attr(step, "key", "\"string\"", true);
  // With no sensitive attribute inside, the elements of this set block can be printed, unlike
  // those of http.
  auto* metric = block("metric", NB::SET);
  attr(metric, "name", "\"string\"");
  attr(metric, "unit", "\"string\"");
  return b;
}

// Texts and whole block objects go through the same hash function, so this one helper serves both
// tags and the set blocks.
Value SetOf(std::vector<Value> items) {
  return Value(framework::Set(framework::HashStringValue, items));
}

// A metric without a unit carries an empty text and not null. The create test depends on that: the
// empty unit is counted as hidden and not dropped without a trace.
Value Metric(const char* name, const char* unit) {
  return Value(Value::Map{{"name", name}, {"unit", unit}});
}

// The defaults describe an object about to be created: id unknown, note null. Each sensitive value
// starts with "s3cret", so one search of the output finds a leak of any of them; keep that prefix
// in new secrets.
struct Probe {
  Value id = Value::Unknown(), name = "web", note = Value(), token = "s3cret-token";
  Value tags = SetOf({"team:web"});
  Value headers = Value(Value::Map{{"X-Probe-Sig", "s3cret-sig"}});
  Value period = 60;
  Value http = SetOf({Value(Value::Map{{"url", "https://x.example"}, {"secret", "s3cret-http"}})});
  Value step = Value::List{Value(Value::Map{{"to", "a"}, {"key", "s3cret-step"}})};
  Value metric = SetOf({Metric("code", ""), Metric("duration", "ms")});

  // The keys must match the attribute and block names of ProbeBlock. A new field belongs in three
  // places: the schema, the member list and this map.
  Value Get() const {
    return Value(Value::Map{{"id", id},
                            {"name", name},
                            {"note", note},
                            {"token", token},
                            {"tags", tags},
                            {"headers", headers},
                            {"period", period},
                            {"http", http},
                            {"step", step},
                            {"metric", metric}});
  }
};

// A null prior stands for an object that does not exist yet, a null planned for one that goes
// away. An empty `what` leaves the headline to the action; otherwise its text follows the address,
// as in "t_probe.web has changed".
std::string Render(Action action, const Value& prior, const Value& planned,
                   std::vector<std::string> replace = {}, std::string what = "") {
  // Built once and kept for the whole run, because RenderInput takes only a pointer to the block.
  static const tfplugin5::Schema::Block block = ProbeBlock();
  RenderInput in;
  in.addr = "t_probe.web";
  in.type = "t_probe";
  in.name = "web";
  in.action = action;
  in.what = std::move(what);
  in.block = &block;
  in.prior = prior;
  in.planned = planned;
  in.replace_paths = std::move(replace);
  return RenderChange(in);
}

// Four cases meet here. The null note is left out and not counted. The empty unit of metric "code"
// is counted as hidden. The http set element loses its whole body because it holds a secret, while
// the list block step masks just its key and still shows `to`.
TEST(PlanRender, CreateShowsEverythingButSecrets) {
  EXPECT_EQ(Render(Action::kCreate, Value(), Probe().Get()),
            R"(
  # t_probe.web will be created
  + resource "t_probe" "web" {
      + headers = (sensitive value)
      + id      = (known after apply)
      + name    = "web"
      + period  = 60
      + tags    = [
          + "team:web",
        ]
      + token   = (sensitive value)

      + http {
          # At least one attribute in this block is (or was) sensitive,
          # so its contents will not be displayed.
        }

      + metric {
          + name = "code"
            # (1 unchanged attribute hidden)
        }
      + metric {
          + name = "duration"
          + unit = "ms"
        }

      + step {
          + key = (sensitive value)
          + to  = "a"
        }
    }
)");
}

// Of the unchanged attributes, token and period make up the two hidden ones, while id is printed
// although it did not change. The two hidden blocks are metric "code" and step.
TEST(PlanRender, UpdateShowsWhatChangesAndCountsTheRest) {
  Probe before;
  before.id = "/probe/1";
  Probe after = before;
  after.name = "web2";
  after.tags = SetOf({"team:web", "env:prod"});
  after.headers = Value(Value::Map{{"X-Probe-Sig", "s3cret-sig-2"}});
  after.note = "checked";
  // Only the unit of "duration" differs. Although these are set elements, the expected text pairs
  // old and new and prints a single block with "ms" -> "s".
  after.metric = SetOf({Metric("code", ""), Metric("duration", "s")});
  // The url stays and the secret changes. The element appears as one removed and one added block,
  // both without contents, so the output does not tell which attribute differs.
  after.http =
      SetOf({Value(Value::Map{{"url", "https://x.example"}, {"secret", "s3cret-http-2"}})});
  EXPECT_EQ(Render(Action::kUpdate, before.Get(), after.Get()),
            R"(
  # t_probe.web will be updated in-place
  ~ resource "t_probe" "web" {
      ~ headers = (sensitive value)
        id      = "/probe/1"
      ~ name    = "web" -> "web2"
      + note    = "checked"
      ~ tags    = [
            "team:web",
          + "env:prod",
        ]
        # (2 unchanged attributes hidden)

      - http {
          # At least one attribute in this block is (or was) sensitive,
          # so its contents will not be displayed.
        }
      + http {
          # At least one attribute in this block is (or was) sensitive,
          # so its contents will not be displayed.
        }

      ~ metric {
            name = "duration"
          ~ unit = "ms" -> "s"
        }

        # (2 unchanged blocks hidden)
    }
)");
}

// The three renderings share one `before`, which is left unchanged after the first of them.
TEST(PlanRender, DeleteReplaceAndRefresh) {
  Probe before;
  before.id = "/probe/1";
  // Without block elements the expected texts hold attributes only. An empty tags set still prints
  // as [], whereas the null note does not appear at all.
  before.http = SetOf({});
  before.step = Value::List{};
  before.metric = SetOf({});
  before.tags = SetOf({});
  // Even an empty sensitive map prints as (sensitive value), so the output does not tell that it
  // is empty.
  before.headers = Value(Value::Map{});
  EXPECT_EQ(Render(Action::kDelete, before.Get(), Value()),
            R"(
  # t_probe.web will be destroyed
  - resource "t_probe" "web" {
      - headers = (sensitive value) -> null
      - id      = "/probe/1" -> null
      - name    = "web" -> null
      - period  = 60 -> null
      - tags    = [] -> null
      - token   = (sensitive value) -> null
    }
)");
  // Copied from `before`, so id and period are the sole differences. The two hidden attributes are
  // then headers and token; name and tags are shown unchanged.
  Probe after = before;
  after.id = Value::Unknown();
  after.period = 120;
  // The path "period" is what puts "# forces replacement" behind that line; id changes too but is
  // not in the list and gets no such mark.
  EXPECT_EQ(Render(Action::kReplace, before.Get(), after.Get(), {"period"}),
            R"(
  # t_probe.web must be replaced
-/+ resource "t_probe" "web" {
      ~ id      = "/probe/1" -> (known after apply)
        name    = "web"
      ~ period  = 60 -> 120 # forces replacement
        tags    = []
        # (2 unchanged attributes hidden)
    }
)");
  // The same two objects without a replace path: the mark is gone, and the headline is the given
  // text in place of the one for an update.
  EXPECT_EQ(Render(Action::kUpdate, before.Get(), after.Get(), {}, "has changed"),
            R"(
  # t_probe.web has changed
  ~ resource "t_probe" "web" {
      ~ id      = "/probe/1" -> (known after apply)
        name    = "web"
      ~ period  = 60 -> 120
        tags    = []
        # (2 unchanged attributes hidden)
    }
)");
}

// Whatever the action, no secret shows: not the sensitive attributes, not
// the sensitive map's values, not those inside blocks.
TEST(PlanRender, NoSecretInAnyForm) {
  // With a known id the object can serve as prior state for the actions that need one.
  Probe a;
  a.id = "/probe/1";
  Probe b = a;
  b.token = "s3cret-token-2";
  // The secret differs between the two objects, so a rendering that printed old and new values
  // would show up whichever side it took.
  b.step = Value::List{Value(Value::Map{{"to", "b"}, {"key", "s3cret-step-2"}})};
  b.headers = Value(Value::Map{{"X-Probe-Sig", "s3cret-sig-2"}, {"X-Other", "s3cret-other"}});
  for (Action action :
       {Action::kCreate, Action::kUpdate, Action::kReplace, Action::kDelete, Action::kRead}) {
    // Prior is null for the create alone; the planned object is b for all five actions, so there
    // are secrets to hide each time.
    std::string out = Render(action, action == Action::kCreate ? Value() : a.Get(), b.Get());
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    // This keeps the search above from passing merely because nothing, or nothing sensitive, was
    // rendered.
    EXPECT_NE(out.find("(sensitive value)"), std::string::npos) << out;
  }
  // A no-op renders as an empty text. It has no "(sensitive value)" to find, which is why it
  // stands outside the loop.
  EXPECT_EQ(Render(Action::kNoOp, a.Get(), a.Get()), "");
}

}  // namespace
