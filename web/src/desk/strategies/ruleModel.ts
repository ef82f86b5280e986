// The rule editor's model of condition groups and its JSON form, both ways. The model keeps
// whatever operator and operands a document holds, so a document read and written again is
// unchanged; what is allowed is for the host to say when the strategy is saved.

export type Join = "all" | "any";

export type Operand = { kind: "field"; name: string } | { kind: "number"; value: number | null };

export interface Comparison {
  kind: "compare";
  id: number;
  op: string;
  left: Operand;
  right: Operand;
}

export interface Group {
  kind: "group";
  id: number;
  join: Join;
  items: RuleNode[];
}

export type RuleNode = Comparison | Group;

/** A document part the editor cannot show as groups and comparisons. */
export class RuleReadError extends Error {}

let nextId = 1;
const newId = () => nextId++;

export function newComparison(op = "gt", left = "close", right: Operand = { kind: "field", name: "ma20" }): Comparison {
  return { kind: "compare", id: newId(), op, left: { kind: "field", name: left }, right };
}

export function newGroup(join: Join = "all", items: RuleNode[] = [newComparison()]): Group {
  return { kind: "group", id: newId(), join, items };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readOperand(value: unknown): Operand {
  if (typeof value === "number") return { kind: "number", value };
  return { kind: "field", name: value === null || value === undefined ? "" : String(value) };
}

function readList(value: unknown, where: string): RuleNode[] {
  if (!Array.isArray(value)) throw new RuleReadError(`${where}不是条件列表`);
  return value.map(readNode);
}

function readNode(value: unknown): RuleNode {
  if (!isObject(value) || Object.keys(value).length !== 1) throw new RuleReadError("条件必须是只含一个运算符的对象");
  const [op, operands] = Object.entries(value)[0] as [string, unknown];
  if (op === "all" || op === "any") return { kind: "group", id: newId(), join: op, items: readList(operands, "嵌套条件组") };
  if (!Array.isArray(operands) || operands.length !== 2) throw new RuleReadError(`${op} 需要两个操作数`);
  return { kind: "compare", id: newId(), op, left: readOperand(operands[0]), right: readOperand(operands[1]) };
}

/** A condition group in any form a document may hold it: {all: [...]}, {any: [...]} or a bare list. */
export function readGroup(value: unknown, label: string): Group {
  if (Array.isArray(value)) return { kind: "group", id: newId(), join: "all", items: readList(value, label) };
  if (isObject(value) && "all" in value) return { kind: "group", id: newId(), join: "all", items: readList(value.all, label) };
  if (isObject(value) && "any" in value) return { kind: "group", id: newId(), join: "any", items: readList(value.any, label) };
  throw new RuleReadError(`${label}条件组无法识别`);
}

function writeOperand(operand: Operand): string | number | null {
  return operand.kind === "number" ? operand.value : operand.name;
}

export function writeNode(node: RuleNode): Record<string, unknown> {
  if (node.kind === "group") return { [node.join]: node.items.map(writeNode) };
  return { [node.op]: [writeOperand(node.left), writeOperand(node.right)] };
}

/** Removes the node with this id anywhere below the group; answers whether it was found. */
export function removeNode(group: Group, id: number): boolean {
  const at = group.items.findIndex((n) => n.id === id);
  if (at >= 0) {
    group.items.splice(at, 1);
    return true;
  }
  return group.items.some((n) => n.kind === "group" && removeNode(n, id));
}
