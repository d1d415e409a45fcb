/*
 * Gives each test an empty folder from TTempDir plus helpers that write, read and list files by
 * name inside it. SetUp sets Dir before any helper runs, and TearDown releases the folder.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        fTemp = std::make_unique<kv::test::TTempDir>("kvsvc");
        Dir = fTemp->Path();
    }
    // Dropping the owner ends the folder's lifetime at the end of each test.
    void TearDown() override { fTemp.reset(); }

    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    // Binary mode, replacing any earlier content of that name.
    void Write(const std::string& name, const std::string& data) const {
        std::ofstream(Path(name), std::ios::binary) << data;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        // A file that does not open reads as an empty string rather than throwing.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Names in the folder, to show nothing was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
        // Sorted so tests can compare against a fixed list regardless of the order the directory
        // lists entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path Dir;

private:
    std::unique_ptr<kv::test::TTempDir> fTemp;
};
