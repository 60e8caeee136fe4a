#include "networkprofile.h"

#include "enginecompile.h"

#include <openvino/runtime/properties.hpp>

#include <chrono>
#include <set>
#include <sstream>
#include <vector>

namespace velmo {

namespace {

// A node of the compiled model's runtime graph: its layer type and the nodes of the
// model as read that it computes.
struct RuntimeNode {
    std::string type;
    std::vector<std::string> originals;
};

std::string infoText(const ov::RTMap& info, const char* key)
{
    const auto found = info.find(key);
    return found == info.end() ? std::string() : found->second.as<std::string>();
}

// The runtime graph's nodes by name, as the performance counters name them. The keys
// are those of the CPU plugin's runtime model.
std::map<std::string, RuntimeNode> runtimeNodes(const ov::CompiledModel& compiled)
{
    std::map<std::string, RuntimeNode> nodes;
    for (const auto& op : compiled.get_runtime_model()->get_ordered_ops()) {
        const ov::RTMap& info = op->get_rt_info();
        RuntimeNode node{infoText(info, "layerType"), {}};
        std::istringstream names(infoText(info, "originalLayersNames"));
        for (std::string name; std::getline(names, name, ',');)
            node.originals.push_back(name);
        nodes.emplace(op->get_friendly_name(), std::move(node));
    }
    return nodes;
}

std::map<std::string, std::string> opTypes(const ov::Model& model)
{
    std::map<std::string, std::string> types;
    for (const auto& op : model.get_ordered_ops())
        types.emplace(op->get_friendly_name(), op->get_type_name());
    return types;
}

std::set<std::string> originalTypes(const RuntimeNode& node, const std::map<std::string, std::string>& types)
{
    std::set<std::string> found;
    for (const auto& name : node.originals)
        if (const auto type = types.find(name); type != types.end())
            found.insert(type->second);
    return found;
}

// Whether the node computes an attention's MatMuls and its Softmax at once: one of
// OpenVINO's attention nodes, or a Subgraph it tokenised from them.
bool computesWholeAttention(const RuntimeNode& node, const std::map<std::string, std::string>& types)
{
    static const std::set<std::string> attentionTypes{"MHA", "ScaledAttn", "ScaledDotProductAttention"};
    const auto found = originalTypes(node, types);
    return attentionTypes.count(node.type) || (found.count("Softmax") && found.count("MatMul"));
}

// Whether the node computes part of an attention: HTDemucs's transformer layers name
// theirs self_attn and cross_attn, and torch's export keeps the module path in each
// node's name.
bool isAttention(const RuntimeNode& node, const std::map<std::string, std::string>& types)
{
    if (computesWholeAttention(node, types))
        return true;
    for (const auto& name : node.originals) {
        const auto type = types.find(name);
        if (type != types.end() && (type->second == "MatMul" || type->second == "Softmax") &&
            name.find("attn") != std::string::npos)
            return true;
    }
    return false;
}

std::string groupOf(const RuntimeNode& node, const std::map<std::string, std::string>& types)
{
    if (isAttention(node, types))
        return "attention";
    if (node.type == "FullyConnected" || node.type == "MatMul" || originalTypes(node, types).count("MatMul"))
        return "linear";
    static const std::map<std::string, std::string> byType{
        {"Convolution", "convolutions"},
        {"Deconvolution", "transposed"},
        {"MVN", "normalisation"},
        {"GroupNormalization", "normalisation"},
        {"Eltwise", "elementwise"},
        {"Math", "elementwise"},
        {"Subgraph", "elementwise"},
        {"Reorder", "reorders"},
        {"Transpose", "reorders"},
        {"Reshape", "reorders"},
        {"Concatenation", "reorders"},
        {"Split", "reorders"},
        {"StridedSlice", "reorders"},
        {"Gather", "reorders"},
        {"Broadcast", "reorders"},
        {"Tile", "reorders"},
        {"Pad", "reorders"},
    };
    const auto group = byType.find(node.type);
    return group == byType.end() ? "other" : group->second;
}

} // namespace

NetworkProfile profileNetwork(ov::Core& core, const std::shared_ptr<const ov::Model>& model, int threads)
{
    ov::AnyMap config = engineF32Config(threads);
    config.insert(ov::enable_profiling(true));
    ov::CompiledModel compiled = core.compile_model(model, "CPU", config);
    ov::InferRequest request = compiled.create_infer_request();
    fillRandomInputs(request, compiled);
    request.infer();
    request.infer();

    const auto types = opTypes(*model);
    const auto nodes = runtimeNodes(compiled);
    NetworkProfile profile;
    for (const auto& entry : nodes)
        profile.attentionFused = profile.attentionFused || computesWholeAttention(entry.second, types);
    for (const ov::ProfilingInfo& info : request.get_profiling_info()) {
        if (info.status != ov::ProfilingInfo::Status::EXECUTED)
            continue;
        const auto node = nodes.find(info.node_name);
        const RuntimeNode runtime = node != nodes.end() ? node->second : RuntimeNode{info.node_type, {}};
        const double ms = std::chrono::duration<double, std::milli>(info.real_time).count();
        profile.typeMs[runtime.type] += ms;
        profile.groupMs[groupOf(runtime, types)] += ms;
    }
    return profile;
}

} // namespace velmo
