/*
 * Two threads each take an attachment of their own from db.Attach and a TGenericDAO over it. Each
 * inserts 40 branches with an address, an item and a blob observation, plus one establishment, and
 * reads each branch back to compare. Each thread keeps any exception's message in its own string,
 * and the test expects both strings to be empty and 80 rows in each table.
 */
#include <thread>

#include "PersistTestBase.hpp"
#include "persistence/GenericDAO.hpp"

using namespace kv;
using namespace kv::test;

namespace {

// Two sessions on their own connections store and read through the one
// process-wide metadata cache at the same time.
TEST_F(PersistDb, TwoSessionsShareTheMetadataCache) {
    constexpr int kPerThread = 40;
    // The exception is caught inside the thread because one escaping a std::thread function ends
    // the program through std::terminate.
    auto session = [&](int which, std::string& error) {
        try {
            auto conn = db.Attach();
            TGenericDAO dao(conn.get());
            for (int i = 0; i < kPerThread; ++i) {
                auto f = std::make_unique<TFilialTeste>();
                f->Nome = "S" + std::to_string(which) + "-" + std::to_string(i);
                f->Endereco->Logradouro = "Rua " + std::to_string(i);
                f->Observacao = "Observação " + f->Nome;
                auto item = std::make_unique<TFilialItemTeste>();
                item->Descricao = "Item";
                f->Itens->Add(std::move(item));
                int id = dao.Insert(f.get());
                auto e = NewEstab(f->Nome);
                dao.Insert(e.get());
                auto back = dao.Get(id, &TFilialTeste::StaticClass());
                auto* got = static_cast<TFilialTeste*>(back.get());
                if (got->Observacao != f->Observacao || got->Endereco->Logradouro != f->Endereco->Logradouro ||
                    got->Itens->Count() != 1)
                    throw Exception("leitura divergente: " + f->Nome);
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
    };
    std::string e1, e2;
    // std::ref makes the lambda write into e1 and e2 themselves rather than into copies.
    std::thread t1(session, 1, std::ref(e1)), t2(session, 2, std::ref(e2));
    // Both joins come before e1 and e2 are read, so the threads' writes are finished.
    t1.join();
    t2.join();
    EXPECT_EQ(e1, "");
    EXPECT_EQ(e2, "");
    EXPECT_EQ(Scalar("select count(*) from T_FILIAL"), std::to_string(2 * kPerThread));
    // Counting distinct IDs shows the keys from the two sessions never collided.
    EXPECT_EQ(Scalar("select count(distinct ID) from G_ESTABELECIMENTO"), std::to_string(2 * kPerThread));
}

} // namespace
