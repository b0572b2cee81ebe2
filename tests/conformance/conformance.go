// Command conformance drives a provider plugin with Terraform's own client
// libraries (go-plugin with automatic mutual TLS, go-cty for values) and checks
// that every answer is well formed against the schema the provider declares.
//
// Usage: conformance PROVIDER_BINARY
// Exit 0 when every check passed, 1 otherwise; one line per check.
package main

import (
	"context"
	"encoding/json"
	"errors"
	"fmt"
	"io/ioutil"
	"log"
	"os"
	"os/exec"
	"sort"
	"time"

	hclog "github.com/hashicorp/go-hclog"
	plugin "github.com/hashicorp/go-plugin"
	"github.com/zclconf/go-cty/cty"
	ctyjson "github.com/zclconf/go-cty/cty/json"
	ctymsgpack "github.com/zclconf/go-cty/cty/msgpack"
	grpc "google.golang.org/grpc"

	"qvproto/tfplugin5"
)

var handshake = plugin.HandshakeConfig{
	ProtocolVersion:  5,
	MagicCookieKey:   "TF_PLUGIN_MAGIC_COOKIE",
	MagicCookieValue: "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2",
}

type providerPlugin struct {
	plugin.NetRPCUnsupportedPlugin
}

func (p *providerPlugin) GRPCServer(*plugin.GRPCBroker, *grpc.Server) error {
	return errors.New("client only")
}

func (p *providerPlugin) GRPCClient(ctx context.Context, b *plugin.GRPCBroker, c *grpc.ClientConn) (interface{}, error) {
	return tfplugin5.NewProviderClient(c), nil
}

var failures int

func check(ok bool, format string, args ...interface{}) bool {
	msg := fmt.Sprintf(format, args...)
	if ok {
		fmt.Println("ok   " + msg)
	} else {
		fmt.Println("FAIL " + msg)
		failures++
	}
	return ok
}

// blockType is the cty type Terraform derives from a schema block.
func blockType(b *tfplugin5.Schema_Block) (cty.Type, error) {
	attrs := map[string]cty.Type{}
	if b == nil {
		return cty.EmptyObject, nil
	}
	for _, a := range b.Attributes {
		t, err := ctyjson.UnmarshalType(a.Type)
		if err != nil {
			return cty.NilType, fmt.Errorf("attribute %q: type %s: %v", a.Name, a.Type, err)
		}
		attrs[a.Name] = t
	}
	for _, nb := range b.BlockTypes {
		et, err := blockType(nb.Block)
		if err != nil {
			return cty.NilType, fmt.Errorf("block %q: %v", nb.TypeName, err)
		}
		switch nb.Nesting {
		case tfplugin5.Schema_NestedBlock_SINGLE, tfplugin5.Schema_NestedBlock_GROUP:
			attrs[nb.TypeName] = et
		case tfplugin5.Schema_NestedBlock_LIST:
			attrs[nb.TypeName] = cty.List(et)
		case tfplugin5.Schema_NestedBlock_SET:
			attrs[nb.TypeName] = cty.Set(et)
		case tfplugin5.Schema_NestedBlock_MAP:
			attrs[nb.TypeName] = cty.Map(et)
		default:
			return cty.NilType, fmt.Errorf("block %q: invalid nesting mode %v", nb.TypeName, nb.Nesting)
		}
	}
	return cty.Object(attrs), nil
}

// sampleOf is a known, non-null value of type t.
func sampleOf(t cty.Type) cty.Value {
	switch {
	case t == cty.String:
		return cty.StringVal("conformance")
	case t == cty.Number:
		return cty.NumberIntVal(1)
	case t == cty.Bool:
		return cty.False
	case t == cty.DynamicPseudoType:
		return cty.StringVal("conformance")
	case t.IsListType():
		return cty.ListVal([]cty.Value{sampleOf(t.ElementType())})
	case t.IsSetType():
		return cty.SetVal([]cty.Value{sampleOf(t.ElementType())})
	case t.IsMapType():
		return cty.MapVal(map[string]cty.Value{"k": sampleOf(t.ElementType())})
	case t.IsObjectType():
		vals := map[string]cty.Value{}
		for name, at := range t.AttributeTypes() {
			vals[name] = sampleOf(at)
		}
		return cty.ObjectVal(vals)
	case t.IsTupleType():
		var vals []cty.Value
		for _, et := range t.TupleElementTypes() {
			vals = append(vals, sampleOf(et))
		}
		return cty.TupleVal(vals)
	}
	return cty.NullVal(t)
}

// configFor builds a configuration the way Terraform does: every attribute
// present, required ones set (unknown when unknownRequired, as in the validate
// walk), optional and computed ones null, blocks at their minimum count.
func configFor(b *tfplugin5.Schema_Block, ty cty.Type, unknownRequired bool) cty.Value {
	vals := map[string]cty.Value{}
	for _, a := range b.Attributes {
		at := ty.AttributeType(a.Name)
		switch {
		case a.Required && unknownRequired:
			vals[a.Name] = cty.UnknownVal(at)
		case a.Required:
			vals[a.Name] = sampleOf(at)
		default:
			vals[a.Name] = cty.NullVal(at)
		}
	}
	for _, nb := range b.BlockTypes {
		bt := ty.AttributeType(nb.TypeName)
		switch nb.Nesting {
		case tfplugin5.Schema_NestedBlock_SINGLE:
			if nb.MinItems > 0 {
				vals[nb.TypeName] = configFor(nb.Block, bt, unknownRequired)
			} else {
				vals[nb.TypeName] = cty.NullVal(bt)
			}
		case tfplugin5.Schema_NestedBlock_GROUP:
			vals[nb.TypeName] = configFor(nb.Block, bt, unknownRequired)
		case tfplugin5.Schema_NestedBlock_LIST, tfplugin5.Schema_NestedBlock_SET:
			et := bt.ElementType()
			var elems []cty.Value
			for i := int64(0); i < nb.MinItems; i++ {
				elems = append(elems, configFor(nb.Block, et, unknownRequired))
			}
			switch {
			case len(elems) == 0 && bt.IsListType():
				vals[nb.TypeName] = cty.ListValEmpty(et)
			case len(elems) == 0:
				vals[nb.TypeName] = cty.SetValEmpty(et)
			case bt.IsListType():
				vals[nb.TypeName] = cty.ListVal(elems)
			default:
				vals[nb.TypeName] = cty.SetVal(elems)
			}
		case tfplugin5.Schema_NestedBlock_MAP:
			vals[nb.TypeName] = cty.MapValEmpty(bt.ElementType())
		}
	}
	return cty.ObjectVal(vals)
}

// stateJSONFor is a stored state with every attribute null and blocks empty.
func stateJSONFor(b *tfplugin5.Schema_Block) map[string]interface{} {
	out := map[string]interface{}{}
	for _, a := range b.Attributes {
		out[a.Name] = nil
	}
	for _, nb := range b.BlockTypes {
		switch nb.Nesting {
		case tfplugin5.Schema_NestedBlock_LIST, tfplugin5.Schema_NestedBlock_SET:
			out[nb.TypeName] = []interface{}{}
		case tfplugin5.Schema_NestedBlock_MAP:
			out[nb.TypeName] = map[string]interface{}{}
		case tfplugin5.Schema_NestedBlock_GROUP:
			out[nb.TypeName] = stateJSONFor(nb.Block)
		default:
			out[nb.TypeName] = nil
		}
	}
	return out
}

func encode(v cty.Value, ty cty.Type) *tfplugin5.DynamicValue {
	b, err := ctymsgpack.Marshal(v, ty)
	if err != nil {
		log.Fatalf("encoding a configuration: %v", err)
	}
	return &tfplugin5.DynamicValue{Msgpack: b}
}

// decode reads an answer's value the way Terraform does: msgpack first, then
// JSON, a missing value is null; it must conform to the schema's type.
func decode(dv *tfplugin5.DynamicValue, ty cty.Type) (cty.Value, error) {
	if dv == nil {
		return cty.NullVal(ty), nil
	}
	if len(dv.Msgpack) > 0 {
		return ctymsgpack.Unmarshal(dv.Msgpack, ty)
	}
	if len(dv.Json) > 0 {
		return ctyjson.Unmarshal(dv.Json, ty)
	}
	return cty.NullVal(ty), nil
}

// checkDiags: every diagnostic has a severity and a summary, and a path's first
// step names an attribute or block of the schema.
func checkDiags(what string, diags []*tfplugin5.Diagnostic, b *tfplugin5.Schema_Block) (errs int) {
	names := map[string]bool{}
	if b != nil {
		for _, a := range b.Attributes {
			names[a.Name] = true
		}
		for _, nb := range b.BlockTypes {
			names[nb.TypeName] = true
		}
	}
	for _, d := range diags {
		sev := d.Severity == tfplugin5.Diagnostic_ERROR || d.Severity == tfplugin5.Diagnostic_WARNING
		check(sev && d.Summary != "", "%s: diagnostic has a severity and a summary (%v %q)", what, d.Severity, d.Summary)
		if d.Severity == tfplugin5.Diagnostic_ERROR {
			errs++
		}
		if d.Attribute != nil && len(d.Attribute.Steps) > 0 && b != nil {
			first := d.Attribute.Steps[0].GetAttributeName()
			check(names[first], "%s: diagnostic path starts at a declared attribute (%q)", what, first)
		}
		fmt.Printf("     %s diagnostic: %s: %s\n", what, d.Summary, d.Detail)
	}
	return errs
}

func rpcCtx() (context.Context, context.CancelFunc) {
	return context.WithTimeout(context.Background(), 30*time.Second)
}

func sortedKeys(m map[string]*tfplugin5.Schema) []string {
	var keys []string
	for k := range m {
		keys = append(keys, k)
	}
	sort.Strings(keys)
	return keys
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: conformance PROVIDER_BINARY")
		os.Exit(2)
	}
	log.SetOutput(ioutil.Discard) // go-plugin's own chatter
	client := plugin.NewClient(&plugin.ClientConfig{
		HandshakeConfig:  handshake,
		VersionedPlugins: map[int]plugin.PluginSet{5: {"provider": &providerPlugin{}}},
		Cmd:              exec.Command(os.Args[1]),
		AllowedProtocols: []plugin.Protocol{plugin.ProtocolGRPC},
		AutoMTLS:         true,
		Managed:          true,
		StartTimeout:     time.Minute,
		Logger:           hclog.New(&hclog.LoggerOptions{Output: ioutil.Discard}),
	})
	defer plugin.CleanupClients()

	rpc, err := client.Client()
	if !check(err == nil, "plugin starts and hands shake with automatic mutual TLS (%v)", err) {
		os.Exit(1)
	}
	check(client.NegotiatedVersion() == 5, "protocol version 5 negotiated (%d)", client.NegotiatedVersion())
	raw, err := rpc.Dispense("provider")
	if !check(err == nil, "provider plugin dispensed (%v)", err) {
		os.Exit(1)
	}
	p := raw.(tfplugin5.ProviderClient)

	ctx, cancel := rpcCtx()
	schema, err := p.GetSchema(ctx, &tfplugin5.GetProviderSchema_Request{})
	cancel()
	if !check(err == nil, "GetSchema answers (%v)", err) {
		os.Exit(1)
	}
	check(checkDiags("GetSchema", schema.Diagnostics, nil) == 0, "GetSchema has no error diagnostics")

	providerType, err := blockType(schema.Provider.GetBlock())
	if !check(err == nil, "provider schema types parse with go-cty (%v)", err) {
		os.Exit(1)
	}

	// Provider configuration: validate (unknown references), then configure.
	pcfg := configFor(schema.Provider.GetBlock(), providerType, false)
	ctx, cancel = rpcCtx()
	prep, err := p.PrepareProviderConfig(ctx, &tfplugin5.PrepareProviderConfig_Request{Config: encode(pcfg, providerType)})
	cancel()
	if check(err == nil, "PrepareProviderConfig answers (%v)", err) {
		checkDiags("PrepareProviderConfig", prep.Diagnostics, schema.Provider.GetBlock())
		_, derr := decode(prep.PreparedConfig, providerType)
		check(derr == nil, "PrepareProviderConfig: prepared_config decodes against the provider type (%v)", derr)
	}
	ctx, cancel = rpcCtx()
	conf, err := p.Configure(ctx, &tfplugin5.Configure_Request{TerraformVersion: "0.12.31", Config: encode(pcfg, providerType)})
	cancel()
	if check(err == nil, "Configure answers (%v)", err) {
		checkDiags("Configure", conf.Diagnostics, schema.Provider.GetBlock())
	}

	for _, name := range sortedKeys(schema.ResourceSchemas) {
		rs := schema.ResourceSchemas[name]
		ty, err := blockType(rs.GetBlock())
		if !check(err == nil, "%s: schema types parse with go-cty (%v)", name, err) {
			continue
		}
		// Errors of the configuration with known values (the sample values may
		// be refused, and so may a configuration that leaves out every block).
		knownErrs := map[string]bool{}
		for _, unknown := range []bool{false, true} {
			cfg := configFor(rs.GetBlock(), ty, unknown)
			ctx, cancel = rpcCtx()
			v, err := p.ValidateResourceTypeConfig(ctx, &tfplugin5.ValidateResourceTypeConfig_Request{TypeName: name, Config: encode(cfg, ty)})
			cancel()
			if check(err == nil, "%s: ValidateResourceTypeConfig answers (unknown=%v) (%v)", name, unknown, err) {
				checkDiags(name+" validate", v.Diagnostics, rs.GetBlock())
				for _, d := range v.Diagnostics {
					if d.Severity != tfplugin5.Diagnostic_ERROR {
						continue
					}
					if unknown {
						check(knownErrs[d.Summary], "%s: unknown required values give no error (%q)", name, d.Summary)
					} else {
						knownErrs[d.Summary] = true
					}
				}
			}
		}

		cfg := configFor(rs.GetBlock(), ty, false)
		ctx, cancel = rpcCtx()
		plan, err := p.PlanResourceChange(ctx, &tfplugin5.PlanResourceChange_Request{
			TypeName:         name,
			PriorState:       encode(cty.NullVal(ty), ty),
			ProposedNewState: encode(cfg, ty),
			Config:           encode(cfg, ty),
		})
		cancel()
		if check(err == nil, "%s: PlanResourceChange answers (%v)", name, err) {
			errs := checkDiags(name+" plan", plan.Diagnostics, rs.GetBlock())
			planned, derr := decode(plan.PlannedState, ty)
			check(derr == nil, "%s: planned_state decodes against the schema type (%v)", name, derr)
			if derr == nil && errs == 0 {
				check(!planned.IsNull(), "%s: a create is planned as a non-null object", name)
				if !planned.IsNull() {
					for _, a := range rs.GetBlock().Attributes {
						if a.Computed {
							continue
						}
						pv, cv := planned.GetAttr(a.Name), cfg.GetAttr(a.Name)
						same := pv.RawEquals(cv)
						if !same && plan.LegacyTypeSystem {
							fmt.Printf("     %s: planned %s differs from config (tolerated: legacy type system)\n", name, a.Name)
							continue
						}
						check(same, "%s: planned %s equals its configuration (%#v vs %#v)", name, a.Name, pv, cv)
					}
				}
			}
		}

		stateJSON, _ := json.Marshal(stateJSONFor(rs.GetBlock()))
		ctx, cancel = rpcCtx()
		up, err := p.UpgradeResourceState(ctx, &tfplugin5.UpgradeResourceState_Request{
			TypeName: name, Version: rs.Version, RawState: &tfplugin5.RawState{Json: stateJSON},
		})
		cancel()
		if check(err == nil, "%s: UpgradeResourceState answers (%v)", name, err) {
			checkDiags(name+" upgrade", up.Diagnostics, rs.GetBlock())
			_, derr := decode(up.UpgradedState, ty)
			check(derr == nil, "%s: upgraded_state decodes against the schema type (%v)", name, derr)
		}
	}

	for _, name := range sortedKeys(schema.DataSourceSchemas) {
		ds := schema.DataSourceSchemas[name]
		ty, err := blockType(ds.GetBlock())
		if !check(err == nil, "%s: data source schema types parse with go-cty (%v)", name, err) {
			continue
		}
		for _, unknown := range []bool{true, false} {
			cfg := configFor(ds.GetBlock(), ty, unknown)
			ctx, cancel = rpcCtx()
			v, err := p.ValidateDataSourceConfig(ctx, &tfplugin5.ValidateDataSourceConfig_Request{TypeName: name, Config: encode(cfg, ty)})
			cancel()
			if check(err == nil, "%s: ValidateDataSourceConfig answers (unknown=%v) (%v)", name, unknown, err) {
				errs := checkDiags(name+" validate", v.Diagnostics, ds.GetBlock())
				if unknown {
					check(errs == 0, "%s: unknown required values give no error", name)
				}
			}
		}
	}

	// Terraform's Close: GRPCController.Shutdown, then a kill after 2 seconds.
	start := time.Now()
	client.Kill()
	check(client.Exited(), "plugin exits on Shutdown")
	check(time.Since(start) < 2*time.Second, "plugin exits within Terraform's 2 s grace (%v)", time.Since(start))

	if failures > 0 {
		fmt.Printf("%d check(s) failed\n", failures)
		os.Exit(1)
	}
	fmt.Println("all checks passed")
}
