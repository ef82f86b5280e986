// Keeping the overview's lists of books current after an operation that answers one book or a
// fresh list, and choosing the book a panel shows.

/** The list with `book` in place of the one of the same id (first when it is new). */
export function replaceBook<B extends { id: string }>(list: readonly B[], book: B): B[] {
  const at = list.findIndex((b) => b.id === book.id);
  if (at < 0) return [book, ...list];
  return list.map((b, i) => (i === at ? book : b));
}

/** The book of the chosen id, else the first one, else null. */
export function chosenBook<B extends { id: string }>(list: readonly B[], id: string): B | null {
  return list.find((b) => b.id === id) ?? list[0] ?? null;
}
