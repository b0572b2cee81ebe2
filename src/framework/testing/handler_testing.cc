/*
 * Builds the data object that a handler works on, for tests, out of plain value maps. The inputs
 * are first encoded to msgpack and decoded again by the schema's wire type, so a value that does
 * not fit comes back as an error. Create and update then go through the planner, while the state
 * and config forms are built directly.
 */
#include "framework/testing/handler_testing.h"

#include "framework/codec.h"
#include "framework/config_validate.h"
#include "framework/plan.h"
#include "framework/schema_proto.h"

namespace framework {

namespace {

// Through the wire form, as Terraform would send it: typed, with every attribute.
Result<Value::Map> Typed(const WireType& t, const Value::Map& v) {
  QV_ASSIGN_OR_RETURN(std::string b, EncodeMsgpack(Value(v), t));
  QV_ASSIGN_OR_RETURN(Value out, DecodeMsgpack(b, t));
  return out.AsMap();
}

// A null state means creation: prior stays null for the planner, and the data object gets an empty
// map as its prior values.
Result<std::unique_ptr<ResourceDataTree>> Planned(const Resource& r, const Value* state,
                                                  const Value::Map& config) {
  auto schema = WithImplicitId(r.Schema);
  auto type = WireTypeOf(*schema);
  QV_ASSIGN_OR_RETURN(Value::Map c, Typed(*type, config));
  Value prior;
  if (state) {
    QV_ASSIGN_OR_RETURN(Value::Map p, Typed(*type, state->AsMap()));
    prior = Value(std::move(p));
  }
  QV_ASSIGN_OR_RETURN(Plan plan, PlanResource(r, schema, prior, c));
  QV_ASSIGN_OR_RETURN(Value::Map planned, Typed(*type, plan.planned));
  auto d = std::make_unique<ResourceDataTree>(schema, std::move(planned),
                                              prior.IsNull() ? Value::Map{} : prior.AsMap());
  d->SetRawOverlay(plan.raw);
  // c is given away only now, after the planner has read it.
  d->SetConfig(std::move(c));
  return d;
}

}  // namespace

Result<std::unique_ptr<ResourceDataTree>> DataForCreate(const Resource& r,
                                                        const Value::Map& config) {
  return Planned(r, nullptr, config);
}

Result<std::unique_ptr<ResourceDataTree>> DataForUpdate(const Resource& r, const Value::Map& state,
                                                        const Value::Map& config) {
  Value s(state);
  return Planned(r, &s, config);
}

Result<std::unique_ptr<ResourceDataTree>> DataForState(const Resource& r, const Value::Map& state) {
  auto schema = WithImplicitId(r.Schema);
  QV_ASSIGN_OR_RETURN(Value::Map s, Typed(*WireTypeOf(*schema), state));
  // The same values serve as planned and as prior state, so the two sides do not differ.
  return std::make_unique<ResourceDataTree>(schema, s, s);
}

Result<std::unique_ptr<ResourceDataTree>> DataForConfig(const SchemaMap& schema,
                                                        const Value::Map& config) {
  // The schema is used as given, with no implicit "id" added, and there is no prior state.
  auto m = std::make_shared<const SchemaMap>(schema);
  QV_ASSIGN_OR_RETURN(Value::Map c, Typed(*WireTypeOf(*m), config));
  // Defaults are filled in here because this path does not go through PlanResource.
  return std::make_unique<ResourceDataTree>(m, ApplyDefaults(*m, c));
}

}  // namespace framework
