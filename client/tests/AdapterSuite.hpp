#pragma once
// A test suite with one session of the installation's administrator and one adapter on the
// sample module's server class, made once for the suite.
#include <gtest/gtest.h>

#include <memory>

#include "ClientServer.hpp"
#include "proxy/KvClientClasses.hpp"

namespace kvtest {

class TAdapterSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fSession = AdminSession();
        fAdapter = std::make_unique<kv::TProxyAdapter>(fSession, "TCadastros");
    }
    static void TearDownTestSuite() {
        fAdapter.reset();
        fSession.reset();
    }

    static inline std::shared_ptr<kv::TSessionWorker> fSession;
    static inline std::unique_ptr<kv::TProxyAdapter> fAdapter;
};

} // namespace kvtest
