// RulePlan: a stored condition group compiled once for evaluation at many bars. Operands are
// resolved to bar fields up front, so evaluating reads columns only (no names, no JSON).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/strategy/prepared_bars.h"

namespace quorvane::quant::strategy {

enum class Operator : std::uint8_t { all, any, gt, gte, lt, lte, cross_up, cross_down, other };

struct Operand {
  enum class Kind : std::uint8_t {
    number,                // a constant
    field,                 // a prepared bar field
    drawdown_since_entry,  // computed from the close and the position context
    missing,               // a name with no field (ma7): never has a value
  };
  Kind kind = Kind::missing;
  BarField field = BarField::close;
  double number = 0.0;
};

class RulePlan {
 public:
  using NodeId = std::uint32_t;

  struct Node {
    Operator op = Operator::other;
    std::uint32_t first = 0;  // all/any: first slot in children; leaf: slot of left in operands
    std::uint32_t count = 0;  // all/any: number of children
  };

  // The leaf as written, for evidence.
  struct LeafSource {
    std::string op;
    Json left;
    Json right;
  };

  // Compiles a group ({"all": [...]}, {"any": [...]}, or a single condition). Unknown operators
  // compile to leaves that never hold. Throws Error when nested deeper than kMaxGroupDepth.
  static RulePlan compile(const Json& group);

  NodeId root() const { return 0; }
  const Node& node(NodeId id) const { return nodes_[id]; }
  NodeId child(const Node& group, std::uint32_t k) const { return children_[group.first + k]; }
  const Operand& left(const Node& leaf) const { return operands_[leaf.first]; }
  const Operand& right(const Node& leaf) const { return operands_[leaf.first + 1]; }
  // Leaves in depth-first document order, with their written form.
  const std::vector<NodeId>& leaves() const { return leaves_; }
  const LeafSource& source(std::size_t leaf_slot) const { return sources_[leaf_slot]; }
  // The bar fields its operands read (drawdown_since_entry reads the close).
  const BarFieldSet& fields() const { return fields_; }

 private:
  NodeId add(const Json& condition, int depth);
  NodeId add_group(Operator op, const Json& items, int depth);
  NodeId add_leaf(const std::string& op, const Json& operands);

  std::vector<Node> nodes_;
  std::vector<NodeId> children_;
  std::vector<Operand> operands_;
  std::vector<NodeId> leaves_;
  std::vector<LeafSource> sources_;
  BarFieldSet fields_;
};

// The operand as evaluation reads it: a number, a bar field, drawdown_since_entry or missing.
Operand compile_operand(const Json& operand);

}  // namespace quorvane::quant::strategy
