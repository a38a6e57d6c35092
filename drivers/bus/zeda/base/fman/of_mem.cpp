/* The in-memory directory source (of_mem.h). */
#include "of_mem.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

namespace ovx::zeda {

// Holds a tree of entries in memory and offers it as an of_source. The building calls use walk to
// create whatever is absent on a path, while list and read look up without creating and answer
// with negative errno values. source passes the object's own address as context, so the tree must
// stay alive and in place while a reading uses it.
MemTree::MemTree() = default;

// Slashes are skipped, so "/a//b/" and "a/b" name the same entry and "" is the root. New entries
// start as directories.
MemTree::Entry *MemTree::walk(const std::string &path, bool make)
{
	Entry *e = &root_;
	size_t at = 0;
	while (at < path.size()) {
		if (path[at] == '/') {
			at++;
			continue;
		}
		const size_t end = std::min(path.find('/', at), path.size());
		const std::string name = path.substr(at, end - at);
		auto it = e->children.find(name);
		if (it == e->children.end()) {
			if (!make)
				return nullptr;
			it = e->children.emplace(name, std::make_unique<Entry>()).first;
		}
		e = it->second.get();
		at = end;
	}
	return e;
}

void MemTree::dir(const std::string &path)
{
	walk(path, true);
}

void MemTree::file(const std::string &path, const void *data, size_t len)
{
	Entry *e = walk(path, true);
	e->type = OF_ENTRY_FILE;
	// Drops the subtree when the path was a directory before.
	e->children.clear();
	const uint8_t *b = static_cast<const uint8_t *>(data);
	if (len > 0)
		e->bytes.assign(b, b + len);
	else
		e->bytes.clear();
}

void MemTree::other(const std::string &path)
{
	Entry *e = walk(path, true);
	e->type = OF_ENTRY_OTHER;
	e->children.clear();
}

void MemTree::unlistable(const std::string &path)
{
	walk(path, true)->unlistable = true;
}

of_source MemTree::source()
{
	return of_source{list, read, this};
}

int MemTree::list(void *ctx, const char *path, int (*fn)(void *, const char *, of_entry_type), void *arg)
{
	Entry *e = static_cast<MemTree *>(ctx)->walk(path, false);
	if (e == nullptr)
		return -ENOENT;
	if (e->type != OF_ENTRY_DIR)
		return -ENOTDIR;
	if (e->unlistable)
		return -EACCES;
	std::vector<std::pair<const std::string *, of_entry_type>> names;
	for (const auto &[name, child] : e->children)
		names.emplace_back(&name, child->type);
	// The map's byte order would put "cpu@10" before "cpu@2"; strverscmp matches the versionsort
	// order of the file-system source.
	std::sort(names.begin(), names.end(),
		  [](const auto &a, const auto &b) { return strverscmp(a.first->c_str(), b.first->c_str()) < 0; });
	for (const char *dot : {".", ".."}) {
		const int r = fn(arg, dot, OF_ENTRY_DIR);
		if (r != 0)
			return r;
	}
	for (const auto &[name, type] : names) {
		const int r = fn(arg, name->c_str(), type);
		if (r != 0)
			return r;
	}
	return 0;
}

ssize_t MemTree::read(void *ctx, const char *path, void *buf, size_t len)
{
	Entry *e = static_cast<MemTree *>(ctx)->walk(path, false);
	if (e == nullptr)
		return -ENOENT;
	if (e->type != OF_ENTRY_FILE)
		return -EISDIR;
	// A short buffer gets the first len bytes without an error.
	const size_t n = std::min(len, e->bytes.size());
	if (n > 0)
		memcpy(buf, e->bytes.data(), n);
	return static_cast<ssize_t>(n);
}

} // namespace ovx::zeda
