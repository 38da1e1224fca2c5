// The vector tier's row routine and the JIT that compiles it. A formula set
// becomes one function
//
//   void row(FilterState* state, int32_t columnEnd, int32_t* draws)
//
// whose loop computes `lanes` pixels a step, one per 32-bit lane, then the
// last few pixels one at a time with the same code on one lane. The frame's
// facts (bounds, time, sliders, source map, M) are loaded once a row. The
// code is made by LLVM's ORC JIT for the host CPU; its memory is writable
// while it is linked and executable only afterwards.
#include "runtime/vector_row.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>

#include "runtime/formula_functions.h"
#include "runtime/vector_templates.h"

typedef void (*RowFunction)(FilterState*, int32_t, int32_t*);

struct VectorRow {
    llvm::orc::ResourceTrackerSP code;
    RowFunction function;
    bool draws;
};

namespace {

// One JIT for the process, made on first use. Compiles happen one at a time.
struct Jit {
    std::unique_ptr<llvm::orc::LLJIT> jit;
    std::unique_ptr<llvm::TargetMachine> machine;   // for the optimiser's cost model
    unsigned lanes;
    unsigned routines;   // made so far: each gets a name of its own
};

std::mutex gJitMutex;

unsigned LanesFor(const llvm::StringMap<bool>& features) {
    auto has = [&](const char* name) {
        auto found = features.find(name);
        return found != features.end() && found->second;
    };
    return has("avx512f") ? 16 : 8;
}

Jit* TheJit() {
    static Jit* made = nullptr;
    static bool tried = false;
    if (tried) return made;
    tried = true;
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!builder) {
        llvm::consumeError(builder.takeError());
        return nullptr;
    }
    builder->setCodeGenOptLevel(llvm::CodeGenOpt::Aggressive);
    auto machine = builder->createTargetMachine();
    if (!machine) {
        llvm::consumeError(machine.takeError());
        return nullptr;
    }
    auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(*builder).create();
    if (!jit) {
        llvm::consumeError(jit.takeError());
        return nullptr;
    }
    // The code may call the C library (memset, memcpy) that the optimiser
    // brings in: symbols resolve in this process.
    auto process = llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(
        (*jit)->getDataLayout().getGlobalPrefix());
    if (!process) {
        llvm::consumeError(process.takeError());
        return nullptr;
    }
    (*jit)->getMainJITDylib().addGenerator(std::move(*process));
    llvm::StringMap<bool> features;
    llvm::sys::getHostCPUFeatures(features);
    made = new Jit{std::move(*jit), std::move(*machine), LanesFor(features), 0};
    return made;
}

int32_t DrawsPerPixel(const DecodedProgram* const programs[kFormulaCount], bool singleFormula) {
    int32_t draws = 0;
    for (int k = singleFormula ? 3 : 0; k < kFormulaCount; ++k)
        draws += CountTemplates(*programs[k], TemplateBody::Random);
    return draws;
}

// --- the row function ------------------------------------------------------

struct RowBuilder {
    llvm::LLVMContext& context;
    llvm::IRBuilder<> b;
    llvm::Function* function;
    const DecodedProgram* const* programs;
    bool singleFormula;
    int32_t drawsPerPixel;
    VectorFrame frame;
    llvm::Value* columnStart;   // the state's x when the row starts
    llvm::Value* srcPixel;      // and its pixel pointers
    llvm::Value* dstPixel;
    llvm::Value* draws;
};

llvm::Value* Field(RowBuilder* r, llvm::Type* type, size_t offset) {
    llvm::Value* address = r->b.CreateConstGEP1_64(r->b.getInt8Ty(), r->frame.state, offset);
    return r->b.CreateAlignedLoad(type, address, llvm::Align(1));
}

llvm::Value* Int32Field(RowBuilder* r, size_t offset) { return Field(r, r->b.getInt32Ty(), offset); }

void StoreField(RowBuilder* r, llvm::Value* value, size_t offset) {
    llvm::Value* address = r->b.CreateConstGEP1_64(r->b.getInt8Ty(), r->frame.state, offset);
    r->b.CreateAlignedStore(value, address, llvm::Align(1));
}

// M needs the tables and the bounds only: the reference function computes it
// once a row.
llvm::Value* CallDiagonal(RowBuilder* r) {
    llvm::Type* pointer = r->b.getInt8PtrTy();
    llvm::FunctionType* type = llvm::FunctionType::get(r->b.getInt32Ty(), {pointer}, false);
    int32_t (*diagonal)(const FilterState*) = DiagonalValue;
    llvm::Value* callee = r->b.CreateIntToPtr(r->b.getInt64(reinterpret_cast<uint64_t>(diagonal)),
                                              llvm::PointerType::getUnqual(type));
    return r->b.CreateCall(type, callee, {r->frame.state});
}

void LoadFrame(RowBuilder* r) {
    VectorFrame& f = r->frame;
    f.xMin = Int32Field(r, offsetof(FilterState, xMin));
    f.xMax = Int32Field(r, offsetof(FilterState, xMax));
    f.yMin = Int32Field(r, offsetof(FilterState, yMin));
    f.yMax = Int32Field(r, offsetof(FilterState, yMax));
    f.row = Int32Field(r, offsetof(FilterState, row));
    f.channelFirst = Int32Field(r, offsetof(FilterState, channelFirst));
    f.channelEnd = Int32Field(r, offsetof(FilterState, channelEnd));
    f.time = Int32Field(r, offsetof(FilterState, frameTime));
    f.timeMin = Int32Field(r, offsetof(FilterState, timeMin));
    f.timeMax = Int32Field(r, offsetof(FilterState, timeMax));
    for (int i = 0; i < kSliderCount; ++i)
        f.sliders[i] = Int32Field(r, offsetof(FilterState, sliderValue) + 4 * static_cast<size_t>(i));
    f.srcRowBytes = r->b.CreateSExt(Int32Field(r, offsetof(FilterState, srcRowBytes)), r->b.getInt64Ty());
    f.srcBase = Field(r, r->b.getInt8PtrTy(), offsetof(FilterState, srcBase));
    f.diagonal = CallDiagonal(r);
    r->columnStart = Int32Field(r, offsetof(FilterState, x));
    r->srcPixel = Field(r, r->b.getInt8PtrTy(), offsetof(FilterState, srcPixel));
    r->dstPixel = Field(r, r->b.getInt8PtrTy(), offsetof(FilterState, dstPixel));
}

// v clamped to 0..255, as every formula's result is before it is stored.
llvm::Value* ClampToByte(llvm::IRBuilder<>& b, llvm::Value* v, llvm::Type* type) {
    llvm::Value* zero = llvm::ConstantInt::get(type, 0), *full = llvm::ConstantInt::get(type, 255);
    v = b.CreateSelect(b.CreateICmpSLT(v, zero), zero, v);
    return b.CreateSelect(b.CreateICmpSGT(v, full), full, v);
}

// `lanes` pixels from pixel `index` of the row: each formula's clamped
// value in its byte, stored as one 32-bit pixel a lane. In single-formula
// mode formula 3 runs once, as channel 0, into all four bytes.
bool EmitPixels(RowBuilder* r, unsigned lanes, llvm::Value* index) {
    llvm::IRBuilder<>& b = r->b;
    llvm::Type* vector = llvm::FixedVectorType::get(b.getInt32Ty(), lanes);
    std::vector<llvm::Constant*> steps;
    for (unsigned l = 0; l < lanes; ++l) steps.push_back(b.getInt32(l));
    VectorBlock block{};
    block.b = &b;
    block.frame = &r->frame;
    block.lanes = lanes;
    block.x = b.CreateAdd(b.CreateVectorSplat(lanes, b.CreateAdd(r->columnStart, index)),
                          llvm::ConstantVector::get(steps));
    llvm::Value* byteOffset = b.CreateShl(b.CreateSExt(index, b.getInt64Ty()), 2);
    block.srcPixel = b.CreateGEP(b.getInt8Ty(), r->srcPixel, byteOffset);
    block.pixels = b.CreateAlignedLoad(vector, block.srcPixel, llvm::Align(1));
    block.drawsPerPixel = r->drawsPerPixel;
    if (r->drawsPerPixel > 0)
        block.draws = b.CreateGEP(b.getInt32Ty(), r->draws,
                                  b.CreateMul(b.CreateSExt(index, b.getInt64Ty()), b.getInt64(r->drawsPerPixel)));
    llvm::Value* packed = nullptr;
    for (int k = r->singleFormula ? 3 : 0; k < kFormulaCount; ++k) {
        block.channel = r->singleFormula ? 0 : k;
        llvm::Value* value;
        if (!EmitVectorFormula(&block, *r->programs[k], &value)) return false;
        value = ClampToByte(b, value, vector);
        if (r->singleFormula) {
            packed = b.CreateMul(value, llvm::ConstantInt::get(vector, 0x01010101));
            break;
        }
        value = b.CreateShl(value, llvm::ConstantInt::get(vector, 8 * k));
        packed = packed ? b.CreateOr(packed, value) : value;
    }
    b.CreateAlignedStore(packed, b.CreateGEP(b.getInt8Ty(), r->dstPixel, byteOffset), llvm::Align(1));
    return true;
}

// The row's draws, s[i] = s[i - 55] - s[i - 24], 24 at a time: the 24 of
// block k only read blocks k - 1, k - 2 and k - 3, which stay in registers
// (three vectors of 8 each), so no load waits for a store just made. Block
// k is block k - 2 moved on by 7 (its first 7 from block k - 3), less block
// k - 1: each vector of 8 is the last 7 lanes of one vector and the first
// lane of the next. The last draws of a row that is no whole number of
// blocks are made one at a time.
void EmitDrawing(RowBuilder* r, llvm::Value* total) {
    llvm::IRBuilder<>& b = r->b;
    llvm::LLVMContext& c = r->context;
    constexpr int kBlock = 24, kPart = 8, kParts = kBlock / kPart, kLongLag = 55;
    llvm::Type* part = llvm::FixedVectorType::get(b.getInt32Ty(), kPart);
    llvm::BasicBlock* before = b.GetInsertBlock();
    llvm::BasicBlock* stepTest = llvm::BasicBlock::Create(c, "draws", r->function);
    llvm::BasicBlock* step = llvm::BasicBlock::Create(c, "draw24", r->function);
    llvm::BasicBlock* lastTest = llvm::BasicBlock::Create(c, "lastdraws", r->function);
    llvm::BasicBlock* last = llvm::BasicBlock::Create(c, "draw", r->function);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(c, "drawn", r->function);
    auto at = [&](llvm::Value* index) { return b.CreateGEP(b.getInt32Ty(), r->draws, index); };
    auto load = [&](int64_t index) { return b.CreateAlignedLoad(part, at(b.getInt64(index)), llvm::Align(4)); };

    // Parts 0..8: blocks k - 3, k - 2, k - 1. Before the first block they
    // hold the generator's 55 entries; of block k - 3 only its last part
    // is ever read, and only its last 7 lanes, which a masked load reads.
    llvm::Value* initial[3 * kParts];
    for (int p = kParts; p < 3 * kParts; ++p) initial[p] = load(-3 * kBlock + kPart * p);
    std::vector<llvm::Constant*> lastSeven;
    for (int l = 0; l < kPart; ++l) lastSeven.push_back(b.getInt1(l >= 1));
    initial[kParts - 1] = b.CreateMaskedLoad(part, at(b.getInt64(-kLongLag - 1)), llvm::Align(4),
                                             llvm::ConstantVector::get(lastSeven));
    initial[0] = initial[1] = llvm::UndefValue::get(part);   // never read
    std::vector<int> movedOn;   // lanes 1..7 of one part, then lane 0 of the next
    for (int l = 0; l < kPart; ++l) movedOn.push_back(l + 1);
    b.CreateBr(stepTest);

    b.SetInsertPoint(stepTest);
    llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2);
    i->addIncoming(b.getInt64(0), before);
    llvm::PHINode* parts[3 * kParts];
    for (int p = 0; p < 3 * kParts; ++p) {
        parts[p] = b.CreatePHI(part, 2);
        parts[p]->addIncoming(initial[p], before);
    }
    b.CreateCondBr(b.CreateICmpSLE(b.CreateAdd(i, b.getInt64(kBlock)), total), step, lastTest);

    b.SetInsertPoint(step);
    llvm::Value* made[kParts];
    for (int p = 0; p < kParts; ++p) {
        // Lane l of part p is draw 24k + 8p + l. Its older term, 55 back,
        // is lane l + 1 of part p + 2 counted from block k - 3 (the next
        // part's lane 0 for l = 7); its newer, 24 back, the same lane of
        // block k - 1.
        llvm::Value* older = b.CreateShuffleVector(parts[kParts - 1 + p], parts[kParts + p], movedOn);
        made[p] = b.CreateSub(older, parts[2 * kParts + p]);
        b.CreateAlignedStore(made[p], at(b.CreateAdd(i, b.getInt64(kPart * p))), llvm::Align(4));
    }
    i->addIncoming(b.CreateAdd(i, b.getInt64(kBlock)), step);
    // Blocks k - 2 and k - 1 become k - 3 and k - 2; the new block, k - 1.
    for (int p = 0; p < 3 * kParts; ++p) {
        llvm::Value* next = p < 2 * kParts ? static_cast<llvm::Value*>(parts[p + kParts]) : made[p - 2 * kParts];
        parts[p]->addIncoming(next, step);
    }
    b.CreateBr(stepTest);

    b.SetInsertPoint(lastTest);
    llvm::PHINode* j = b.CreatePHI(b.getInt64Ty(), 2);
    j->addIncoming(i, stepTest);
    b.CreateCondBr(b.CreateICmpSLT(j, total), last, done);

    b.SetInsertPoint(last);
    llvm::Value* older = b.CreateAlignedLoad(b.getInt32Ty(), at(b.CreateSub(j, b.getInt64(kLongLag))), llvm::Align(4));
    llvm::Value* newer = b.CreateAlignedLoad(b.getInt32Ty(), at(b.CreateSub(j, b.getInt64(kBlock))), llvm::Align(4));
    b.CreateAlignedStore(b.CreateSub(older, newer), at(j), llvm::Align(4));
    j->addIncoming(b.CreateAdd(j, b.getInt64(1)), last);
    b.CreateBr(lastTest);

    b.SetInsertPoint(done);
}

// for (i = 0; i + lanes <= count; i += lanes) the block at i;
// for (; i < count; ++i) the pixel at i; then the state moves on.
bool EmitRowFunction(RowBuilder* r, unsigned lanes) {
    llvm::IRBuilder<>& b = r->b;
    llvm::LLVMContext& c = r->context;
    auto arguments = r->function->arg_begin();
    r->frame.state = &*arguments++;
    llvm::Value* columnEnd = &*arguments++;
    r->draws = &*arguments;
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(c, "entry", r->function);
    llvm::BasicBlock* blockTest = llvm::BasicBlock::Create(c, "blocks", r->function);
    llvm::BasicBlock* blockBody = llvm::BasicBlock::Create(c, "block", r->function);
    llvm::BasicBlock* tailTest = llvm::BasicBlock::Create(c, "tail", r->function);
    llvm::BasicBlock* tailBody = llvm::BasicBlock::Create(c, "pixel", r->function);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(c, "done", r->function);

    b.SetInsertPoint(entry);
    LoadFrame(r);
    llvm::Value* span = b.CreateSub(columnEnd, r->columnStart);
    llvm::Value* count = b.CreateSelect(b.CreateICmpSGT(span, b.getInt32(0)), span, b.getInt32(0));
    llvm::Value* blocksEnd = b.CreateAnd(count, b.getInt32(~(lanes - 1)));
    if (r->drawsPerPixel > 0)
        EmitDrawing(r, b.CreateMul(b.CreateSExt(count, b.getInt64Ty()), b.getInt64(r->drawsPerPixel)));
    llvm::BasicBlock* blocksStart = b.GetInsertBlock();
    b.CreateBr(blockTest);

    b.SetInsertPoint(blockTest);
    llvm::PHINode* i = b.CreatePHI(b.getInt32Ty(), 2, "i");
    i->addIncoming(b.getInt32(0), blocksStart);
    b.CreateCondBr(b.CreateICmpSLT(i, blocksEnd), blockBody, tailTest);

    b.SetInsertPoint(blockBody);
    if (!EmitPixels(r, lanes, i)) return false;
    i->addIncoming(b.CreateAdd(i, b.getInt32(lanes)), b.GetInsertBlock());
    b.CreateBr(blockTest);

    b.SetInsertPoint(tailTest);
    llvm::PHINode* j = b.CreatePHI(b.getInt32Ty(), 2, "j");
    j->addIncoming(i, blockTest);
    b.CreateCondBr(b.CreateICmpSLT(j, count), tailBody, done);

    b.SetInsertPoint(tailBody);
    if (!EmitPixels(r, 1, j)) return false;
    j->addIncoming(b.CreateAdd(j, b.getInt32(1)), b.GetInsertBlock());
    b.CreateBr(tailTest);

    // As the render loop leaves them: x at the row's end, the pixel pointers
    // past it, the channel one past the last.
    b.SetInsertPoint(done);
    llvm::Value* advance = b.CreateShl(b.CreateSExt(count, b.getInt64Ty()), 2);
    StoreField(r, b.CreateAdd(r->columnStart, count), offsetof(FilterState, x));
    StoreField(r, b.CreateGEP(b.getInt8Ty(), r->srcPixel, advance), offsetof(FilterState, srcPixel));
    StoreField(r, b.CreateGEP(b.getInt8Ty(), r->dstPixel, advance), offsetof(FilterState, dstPixel));
    StoreField(r, b.getInt32(kFormulaCount), offsetof(FilterState, channel));
    b.CreateRetVoid();
    return true;
}

void Optimise(llvm::Module* module, llvm::TargetMachine* machine) {
    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager graphs;
    llvm::ModuleAnalysisManager modules;
    llvm::PassBuilder passes(machine);
    passes.registerModuleAnalyses(modules);
    passes.registerCGSCCAnalyses(graphs);
    passes.registerFunctionAnalyses(functions);
    passes.registerLoopAnalyses(loops);
    passes.crossRegisterProxies(loops, functions, graphs, modules);
    // O1 compiles no quicker here and leaves the blur a third slower.
    passes.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2).run(*module, modules);
}

// The module holding the set's row function, ready for the JIT; null when
// the set uses a template the tier does not take.
std::unique_ptr<llvm::Module> BuildModule(Jit* jit, llvm::LLVMContext& context, const std::string& name,
                                          const DecodedProgram* const programs[kFormulaCount], bool singleFormula) {
    auto module = std::make_unique<llvm::Module>("formix_row", context);
    module->setDataLayout(jit->machine->createDataLayout());
    module->setTargetTriple(jit->machine->getTargetTriple().str());
    llvm::Type* pointer = llvm::PointerType::getUnqual(context);
    llvm::FunctionType* type = llvm::FunctionType::get(
        llvm::Type::getVoidTy(context), {pointer, llvm::Type::getInt32Ty(context), pointer}, false);
    llvm::Function* function = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, module.get());
    function->addFnAttr("target-cpu", jit->machine->getTargetCPU());
    function->addFnAttr("target-features", jit->machine->getTargetFeatureString());
    // The blocks' vectors are as wide as the lanes: let them use the full
    // registers rather than pairs of narrower ones.
    std::string width = std::to_string(32 * jit->lanes);
    function->addFnAttr("prefer-vector-width", width);
    function->addFnAttr("min-legal-vector-width", width);
    function->addFnAttr(llvm::Attribute::NoUnwind);
    RowBuilder r{context, llvm::IRBuilder<>(context), function, programs, singleFormula,
                 DrawsPerPixel(programs, singleFormula), {}, nullptr, nullptr, nullptr, nullptr};
    if (!EmitRowFunction(&r, jit->lanes)) return nullptr;
    if (llvm::verifyModule(*module)) return nullptr;
    Optimise(module.get(), jit->machine.get());
    return module;
}

}  // namespace

bool VectorTierAvailable() {
    std::lock_guard<std::mutex> lock(gJitMutex);
    return TheJit() != nullptr;
}

int VectorLanes() {
    std::lock_guard<std::mutex> lock(gJitMutex);
    Jit* jit = TheJit();
    return jit ? static_cast<int>(jit->lanes) : 1;
}

VectorRow* MakeVectorRow(const DecodedProgram* const programs[kFormulaCount], bool singleFormula) {
    for (int k = singleFormula ? 3 : 0; k < kFormulaCount; ++k)
        if (!VectorTierTakes(*programs[k])) return nullptr;
    std::lock_guard<std::mutex> lock(gJitMutex);
    Jit* jit = TheJit();
    if (!jit) return nullptr;
    std::string name = "formix_row_" + std::to_string(jit->routines++);
    auto context = std::make_unique<llvm::LLVMContext>();
    std::unique_ptr<llvm::Module> module = BuildModule(jit, *context, name, programs, singleFormula);
    if (!module) return nullptr;
    llvm::orc::ResourceTrackerSP code = jit->jit->getMainJITDylib().createResourceTracker();
    llvm::orc::ThreadSafeModule safe(std::move(module), std::move(context));
    if (llvm::Error error = jit->jit->addIRModule(code, std::move(safe))) {
        llvm::consumeError(std::move(error));
        return nullptr;
    }
    auto address = jit->jit->lookup(name);
    if (!address) {
        llvm::consumeError(address.takeError());
        llvm::consumeError(code->remove());
        return nullptr;
    }
    return new VectorRow{code, address->toPtr<RowFunction>(), DrawsPerPixel(programs, singleFormula) > 0};
}

void FreeVectorRow(VectorRow* row) {
    if (!row) return;
    {
        std::lock_guard<std::mutex> lock(gJitMutex);
        llvm::consumeError(row->code->remove());
    }
    delete row;
}

bool VectorRowDraws(const VectorRow* row) { return row && row->draws; }

void RunVectorRow(const VectorRow* row, FilterState* state, int32_t columnEnd, int32_t* draws) {
    row->function(state, columnEnd, draws);
}
