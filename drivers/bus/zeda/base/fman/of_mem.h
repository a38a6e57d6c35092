/*
 * An in-memory directory source for the device-tree reader: the fuzz
 * target's trees, and tests that need no files.
 *
 *   ovx::zeda::MemTree t;
 *   t.file("/soc/compatible", "simple-bus\0", 11);
 *   of_source src = t.source();
 *   of_init_source(&src, "mem");
 *
 * Directories are made on the way; listings come in version-sort order
 * with "." and ".." first, as the file system gives them.
 */
#ifndef ZEDA_OF_MEM_H
#define ZEDA_OF_MEM_H

#include <stddef.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "of.h"

namespace ovx::zeda {

class MemTree {
public:
	MemTree();
	/* A directory at path ("/a/b"), and its parents. */
	void dir(const std::string &path);
	/* A file with these bytes (replacing one of that path). */
	void file(const std::string &path, const void *data, size_t len);
	void file(const std::string &path, const std::vector<uint8_t> &bytes)
	{
		file(path, bytes.data(), bytes.size());
	}
	/* An entry that is neither (a link, a device). */
	void other(const std::string &path);
	/* A directory that cannot be listed. */
	void unlistable(const std::string &path);
	of_source source();

private:
	struct Entry {
		of_entry_type type = OF_ENTRY_DIR;
		std::vector<uint8_t> bytes;
		bool unlistable = false;
		std::map<std::string, std::unique_ptr<Entry>> children;
	};
	Entry *walk(const std::string &path, bool make);
	static int list(void *ctx, const char *path, int (*fn)(void *, const char *, of_entry_type), void *arg);
	static ssize_t read(void *ctx, const char *path, void *buf, size_t len);
	Entry root_;
};

} // namespace ovx::zeda

#endif /* ZEDA_OF_MEM_H */
