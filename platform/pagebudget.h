#pragma once
#include <QtGlobal>

namespace platform {

// The memory that the pages of all runs may hold at once, for the whole process: the reply
// bytes of the download client, the page text made from them, the text read from a browser
// page. Each holder takes its share through a Hold before it makes the memory and gives it
// back when the memory goes, so the sum held never passes the limit, however many runs are
// at once. Each run's page keeps its own, smaller limit besides.
//
// Large shares do not take the last eighth of the budget: that is kept for shares of at most
// a 128th of it, so an ordinary page still finds room while large pages fill the rest.
class PageBudget {
public:
    static constexpr qint64 kDefaultLimit = 512LL * 1024 * 1024;

    // The limit in bytes. A test may set a smaller one; 0 sets kDefaultLimit again.
    static qint64 Limit();
    static void SetLimit(qint64 bytes);
    // The bytes held now, and the most held at once since the last ResetPeak.
    static qint64 Held();
    static qint64 Peak();
    static void ResetPeak();

    // One holder's share of the budget; given back when the object goes. Used by one thread
    // at a time.
    class Hold {
    public:
        Hold() = default;
        ~Hold() { Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // Makes the share exactly bytes. A smaller share always succeeds; a larger one only
        // while the budget has room for it, else the share stays as it was and this is false.
        bool Resize(qint64 bytes);
        void Release() { Resize(0); }
        qint64 bytes() const { return bytes_; }

    private:
        qint64 bytes_ = 0;
    };
};

} // namespace platform
