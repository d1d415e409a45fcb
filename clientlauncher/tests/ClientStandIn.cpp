// Stands in for the client program: records its arguments and its standard input in
// "standin.txt" of its working folder, one "arg:" or "in:" line each, then ends.
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::ofstream out("standin.txt.tmp");
    for (int i = 0; i < argc; ++i) out << "arg:" << argv[i] << "\n";
    for (std::string line; std::getline(std::cin, line);) out << "in:" << line << "\n";
    out.close();
    std::rename("standin.txt.tmp", "standin.txt");
    return 0;
}
