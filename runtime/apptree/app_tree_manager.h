#pragma once
// TAppTreeManager: the global object of an application with second-generation
// sessions. It parses the application's templates once into a TAppTree and
// answers every session's questions about it, from any number of threads.
//
// The tree is published as an immutable snapshot: a call takes the current
// one under a short shared lock and works on it without any lock, so a
// session's components may call back into the manager while it renders, and
// a set-call that builds a new tree never waits for running requests (they
// finish on the tree they started with).
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/automation/classinfo.h"
#include "runtime/apptree/app_tree.h"
#include "runtime/apptree/iapp_tree_manager.h"

class TAppTreeManager final : public quellon::Object, public IAppTreeManager, public IQLApAppService {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // IAppTreeManager
    quellon::Variant getCompTablePattern() override;
    quellon::Variant sharedCompTablePattern() override;
    int32_t getComponentID(const std::string& name) override;
    int32_t getParentComponentID(const std::string& childName) override;
    quellon::Variant getChildComponentIDs(const std::string& parentName) override;
    int32_t getFocusedComponentID(const std::string& name, IQLApTreeData& compTreeData) override;
    void getTreeArchitecture(quellon::Variant&, ICompTable&, IQLApTreeData&, bool&) override {}
    void setComponentFocus(const std::string& receiver, IQLApTreeData& compTreeData, ICompTable& compTable) override;
    quellon::Variant getMsgReceiverIDs(const quellon::Variant& msg, IQLApTreeData& compTreeData,
                                       ICompTable& compTable) override;
    std::string getResponse(const std::string& responsePrefix, IQLApTreeData& compTreeData,
                            ICompTable& compTable) override;
    quellon::Variant buildComponentTree(ICompTable& compTable) override;
    quellon::Variant getNotBelatedInstancingIDs() override;
    quellon::Variant getBroadcastListeners() override;
    bool msgReceiverIDs(int32_t id, const std::string& receiver, int32_t flags, IQLApTreeData& compTreeData,
                        ICompTable& compTable, std::vector<int32_t>& ids) override;

    // IQLApAppService
    bool initService(const std::string& params, const quellon::Variant& logManager) override;
    bool setGlobalObjects(const quellon::Variant& globalObjects) override;
    bool setInitValues(const quellon::Variant& initValues) override;
    bool quitService() override;
    void releaseGlobalObjects() override;
    void refreshService() override {}

    // The tree that calls use now; null before the first build and after releaseGlobalObjects.
    std::shared_ptr<const TAppTree> tree() const;
    quellon::Variant initList() const;
    quellon::Variant globalObjects() const;

private:
    // The members as called by name, with the session's objects as variants.
    int32_t getFocusedComponentIDByName(const std::string& name, const quellon::Variant& compTreeData);
    void getTreeArchitectureByName(quellon::Out<quellon::Variant>, const quellon::Variant&, const quellon::Variant&,
                                   quellon::Out<bool>) {}
    void setComponentFocusByName(const std::string& receiver, const quellon::Variant& compTreeData,
                                 const quellon::Variant& compTable);
    quellon::Variant getMsgReceiverIDsByName(const quellon::Variant& msg, const quellon::Variant& compTreeData,
                                             const quellon::Variant& compTable);
    std::string getResponseByName(const std::string& responsePrefix, const quellon::Variant& compTreeData,
                                  const quellon::Variant& compTable);
    quellon::Variant buildComponentTreeByName(const quellon::Variant& compTable);
    // Their Value stays as the caller passed it.
    void releaseGlobalObjectsByName(quellon::Out<bool>) { releaseGlobalObjects(); }
    void refreshServiceByName(quellon::Out<bool>) {}

    std::shared_ptr<const TAppTree> currentTree() const;
    // Fails when there is no log manager, as the server's other services do.
    void log(int32_t level, const std::string& source, const std::string& text) const;
    void buildTree();

    std::mutex setMutex_;  // one set-call at a time; held while a tree is built
    mutable std::shared_mutex mutex_;
    bool globalsSet_ = false;
    bool initValuesSet_ = false;
    quellon::Variant globals_, initList_, logManager_, templateManager_;
    quellon::Variant listeners_;
    std::shared_ptr<const TAppTree> tree_;
};
