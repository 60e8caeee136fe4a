#include "core/run/fallbackengine.h"

namespace velmo {

FallbackEngine::FallbackEngine(std::unique_ptr<Engine> primary, EngineFactory fallback, FellBack fellBack)
    : m_primary(std::move(primary)), m_makeFallback(std::move(fallback)), m_fellBack(std::move(fellBack))
{
}

void FallbackEngine::beginBatch()
{
    m_useFallback = false;
    m_fallbackBatchBegun = false;
    m_primary->beginBatch();
}

void FallbackEngine::separate(const EngineJob& job, const EngineReports& reports)
{
    if (!m_useFallback) {
        try {
            m_primary->separate(job, reports);
            return;
        } catch (const EngineUnavailable& why) {
            m_useFallback = true;
            if (m_fellBack)
                m_fellBack(job.filepath, why);
        }
    }
    separateWithFallback(job, reports);
}

void FallbackEngine::separateWithFallback(const EngineJob& job, const EngineReports& reports)
{
    if (!m_makeFallback)
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("The engine cannot run and has no other"));
    Engine* fallback = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_fallback)
            m_fallback = m_makeFallback();
        fallback = m_fallback.get();
    }
    if (!m_fallbackBatchBegun) {
        fallback->beginBatch();
        m_fallbackBatchBegun = true;
    }
    fallback->separate(job, reports);
}

void FallbackEngine::endBatch()
{
    if (m_fallbackBatchBegun) {
        m_fallback->endBatch();
        m_fallbackBatchBegun = false;
    }
    m_primary->endBatch();
}

void FallbackEngine::endBeforeExit()
{
    m_primary->endBeforeExit();
    std::lock_guard lock(m_mutex);
    if (m_fallback)
        m_fallback->endBeforeExit();
}

} // namespace velmo
