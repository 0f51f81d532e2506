// The calls that explain the program instead of running it: "qen --help"
// (or "-h"), "qen --version" and "qen --init", which writes a labelled
// qen.cfg into the working directory.
#ifndef QEN_USAGE_H_
#define QEN_USAGE_H_

#include <cstdio>
#include <string>
#include <vector>

namespace qen {

// The labelled qen.cfg that "qen --init" writes: every field with its
// number and meaning, the groups on lines of their own. Its fields are
// those of the bundled example.
extern const char kInitialConfig[];

// When `arguments` is one of the calls above, carries it out (texts to
// `out`) and returns true, with the message in *failure when it failed
// (empty otherwise); returns false and does nothing for any other call.
bool Explain(const std::vector<std::string>& arguments, std::FILE* out,
             std::string* failure);

}  // namespace qen

#endif  // QEN_USAGE_H_
